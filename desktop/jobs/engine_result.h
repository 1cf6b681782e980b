// What one engine run comes to, and the two callbacks a run is given: the
// records the runner and the steps of its run share.
#pragma once

#include "desktop/jobs/arc_event.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qbzip {

struct EngineResult {
  // The child exited with 0, was not cancelled and wrote its done line
  // ({"op":"done","ok":true}; "encprobe" writes none and needs none). An
  // extraction is done once its done line came (and no error line),
  // whatever ended the child after it, or when its journal says it
  // finished.
  bool ok = false;
  std::int32_t exitCode = -1;  // -1: no child was started
  // The last error line's message, else the cancel, standard-error or exit
  // code text; may be set even when ok is true. UTF-8.
  std::string error;
  std::vector<std::string> warnings;  // standard-error lines holding "[warn]", in order
  // The child's process id, 0 when none was started. The engine names its
  // temporaries and backups after it ("<target>.qb-tmp-<pid>").
  std::uint32_t processId = 0;
  bool doneRead = false;  // a {"op":"done","ok":true} line was read
  // Its "out": the file a new archive made with --no-replace went to
  // (UTF-8), empty when the line named none.
  std::string written;
  // An error line was read: the engine had taken back its own work first.
  bool errorRead = false;
  // What an extraction announced as its journal ("extract journal=<name>"),
  // as it came; the only journal of this run that is ever played back.
  std::string extractJournal;
  // The temporary archive an add or edit announced it made ("write
  // temporary=<path>") and the backup of the archive it was about to
  // replace ("replace backup=<path>"), as they came: the only ones of this
  // run that are ever removed or put back.
  std::string temporary;
  std::string backup;
  // The backups of the user's files that the playback of that journal left
  // under their backup names, since other files now have the names they
  // would go back to (full paths).
  std::vector<std::wstring> keptBackups;
};

using EngineEventSink = std::function<void(const ArcEvent&)>;
using EngineCancelTest = std::function<bool()>;

}  // namespace qbzip
