#!/usr/bin/env bash
# A small volume for the full-disk tests, made once per test run:
#   full_disk_volume.sh start <folder>   an 8 MiB volume at <folder>/volume
#   full_disk_volume.sh stop <folder>    unmounts it again
# A tmpfs where this machine lets us mount one, else a loop-mounted ext2
# image. Where neither can be had, <folder>/kind says "seam" and the tests
# use the engine's write-failure seam instead, and say so in their output.
# Under Wine the volume is reached through drive Z: like every host path.
set -uo pipefail
command=${1:?usage: full_disk_volume.sh start|stop <folder>}
folder=${2:?usage: full_disk_volume.sh start|stop <folder>}
volume=$folder/volume

stop() {
  if mountpoint -q "$volume" 2>/dev/null; then
    umount "$volume" 2>/dev/null || umount -l "$volume"
  fi
  rm -f "$folder/volume.img" "$folder/kind"
}

case $command in
  start)
    stop  # what an aborted run left
    mkdir -p "$volume"
    if mount -t tmpfs -o size=8m,mode=0777 qb-full-disk "$volume" 2>/dev/null; then
      echo tmpfs >"$folder/kind"
    elif truncate -s 8M "$folder/volume.img" && mkfs.ext2 -q -F -m 0 "$folder/volume.img" >/dev/null 2>&1 &&
         mount -o loop "$folder/volume.img" "$volume" 2>/dev/null; then
      rm -rf "$volume/lost+found"
      chmod 0777 "$volume"
      echo loop >"$folder/kind"
    else
      rm -f "$folder/volume.img"
      echo seam >"$folder/kind"
    fi
    echo "full-disk volume: $(cat "$folder/kind") at $volume"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: full_disk_volume.sh start|stop <folder>" >&2
    exit 2
    ;;
esac
