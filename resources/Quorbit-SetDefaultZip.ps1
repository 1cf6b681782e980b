# Quorbit-SetDefaultZip.ps1: makes Quorbit Zip the program that opens the
# given archive extensions for one user, or reports which ones it opens.
# Started by quorbit-zip.exe, hidden, never interactive; it always ends by
# itself and its exit code is not read.
#
#   -Extensions       the extensions, joined by "," (".zip,.7z")
#   -ProgId           the archive ProgId to set ("QuorbitZip.Archive")
#   -RiskyExtensions  disk images among them (".iso"): they get the program's
#                     disk-image ProgId (QuorbitZip.Iso), never the archive one
#   -ExePath          quorbit-zip.exe; its ProgIds must already be registered
#   -VerifyOnly       change nothing; print "DONE " and the extensions that
#                     now open with the program
#   -Sid              the user to act for (an elevated run may run as another
#                     account): that user's hive under HKEY_USERS
#   -AllowPicker      after the work, open Windows' Default apps page for what
#                     is still protected, so the user can choose there
#   -NoSettings       open nothing
#
# Output the program reads (one line each, other lines are ignored):
#   PROTECTED .ext,.ext   extensions whose user choice Windows protects and
#                         this run could not clear
#   DONE .ext,.ext        (-VerifyOnly) extensions that open with the program
param(
  [switch]$VerifyOnly,
  [string]$RiskyExtensions = '',
  [string]$ProgId = 'QuorbitZip.Archive',
  [string]$Extensions = '',
  [string]$ExePath = '',
  [string]$Sid = '',
  [switch]$AllowPicker,
  [switch]$NoSettings
)

$ErrorActionPreference = 'Stop'
$DiskImageProgId = 'QuorbitZip.Iso'
$OwnProgIds = @($ProgId, $DiskImageProgId, 'QuorZip.Archive')

function Split-List([string]$text) {
  @($text -split ',' | ForEach-Object { $_.Trim() } | Where-Object { $_ -ne '' })
}

# The user's hive: HKEY_USERS\<Sid> when a SID was given and is loaded,
# otherwise the current user's.
function Get-UserRoot {
  if ($Sid -ne '' -and (Test-Path -LiteralPath "Registry::HKEY_USERS\$Sid")) {
    return "Registry::HKEY_USERS\$Sid"
  }
  return 'Registry::HKEY_CURRENT_USER'
}

function Get-Value([string]$path, [string]$name) {
  try {
    $item = Get-ItemProperty -LiteralPath $path -Name $name -ErrorAction Stop
    return [string]$item.$name
  } catch {
    return ''
  }
}

function Get-TargetProgId([string]$extension, [string[]]$risky) {
  if ($risky -contains $extension) { return $DiskImageProgId }
  return $ProgId
}

function Get-UserChoicePath([string]$root, [string]$extension) {
  "$root\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\FileExts\$extension\UserChoice"
}

# The ProgId that Explorer opens the extension with for this user.
function Get-EffectiveProgId([string]$root, [string]$extension) {
  $choice = Get-Value (Get-UserChoicePath $root $extension) 'ProgId'
  if ($choice -ne '') { return $choice }
  $user = Get-Value "$root\SOFTWARE\Classes\$extension" '(default)'
  if ($user -ne '') { return $user }
  return Get-Value "Registry::HKEY_LOCAL_MACHINE\SOFTWARE\Classes\$extension" '(default)'
}

# Removes another program's user choice. Windows denies the user to delete
# it; an elevated run takes the key over first.
function Remove-UserChoice([string]$path) {
  try {
    Remove-Item -LiteralPath $path -Recurse -Force -ErrorAction Stop
    return $true
  } catch {
  }
  try {
    $key = $path -replace '^Registry::HKEY_CURRENT_USER\\', '' -replace '^Registry::HKEY_USERS\\', ''
    $hive = if ($path -like 'Registry::HKEY_USERS\*') { [Microsoft.Win32.Registry]::Users } else { [Microsoft.Win32.Registry]::CurrentUser }
    $rights = [System.Security.AccessControl.RegistryRights]'ChangePermissions, ReadPermissions'
    $open = $hive.OpenSubKey($key, [Microsoft.Win32.RegistryKeyPermissionCheck]::ReadWriteSubTree, $rights)
    if ($null -eq $open) { return $false }
    $acl = $open.GetAccessControl()
    foreach ($rule in @($acl.Access)) {
      if ($rule.AccessControlType -eq 'Deny') { [void]$acl.RemoveAccessRule($rule) }
    }
    $open.SetAccessControl($acl)
    $open.Close()
    Remove-Item -LiteralPath $path -Recurse -Force -ErrorAction Stop
    return $true
  } catch {
    return $false
  }
}

function Set-ClassDefault([string]$root, [string]$extension, [string]$target) {
  $path = "$root\SOFTWARE\Classes\$extension"
  if (-not (Test-Path -LiteralPath $path)) { New-Item -Path $path -Force | Out-Null }
  Set-Item -LiteralPath $path -Value $target
  $openWith = "$path\OpenWithProgids"
  if (-not (Test-Path -LiteralPath $openWith)) { New-Item -Path $openWith -Force | Out-Null }
  New-ItemProperty -LiteralPath $openWith -Name $target -Value '' -PropertyType String -Force | Out-Null
}

try {
  $wanted = Split-List $Extensions
  $risky = Split-List $RiskyExtensions
  $root = Get-UserRoot

  if ($VerifyOnly) {
    $done = @($wanted | Where-Object { $OwnProgIds -contains (Get-EffectiveProgId $root $_) })
    Write-Output ('DONE ' + ($done -join ','))
    exit 0
  }

  $protected = @()
  foreach ($extension in $wanted) {
    try {
      $target = Get-TargetProgId $extension $risky
      $choicePath = Get-UserChoicePath $root $extension
      $choice = Get-Value $choicePath 'ProgId'
      if ($choice -ne '' -and $OwnProgIds -notcontains $choice) {
        if (-not (Remove-UserChoice $choicePath)) {
          $protected += $extension
          continue
        }
      }
      Set-ClassDefault $root $extension $target
    } catch {
      $protected += $extension
    }
  }
  Write-Output ('PROTECTED ' + ($protected -join ','))

  if ($AllowPicker -and -not $NoSettings -and $protected.Count -gt 0) {
    try {
      Start-Process 'ms-settings:defaultapps?registeredAppMachine=Quorbit%20Zip'
    } catch {
    }
  }
} catch {
  Write-Output ('ERROR ' + $_.Exception.Message)
}
exit 0
