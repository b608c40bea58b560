#!/usr/bin/env bash
# The include check on a scratch tree: a tree that keeps the table passes, each case below adds one include and
# must make it fail (or, where the table allows it, still pass).
set -euo pipefail
check=$(readlink -f "$1")
# The interpreter the checker's own line would find, resolved once: a version manager's shim in PATH took half a
# second a start, and the cases start the checker dozens of times.
python=$(python3 -c 'import sys; print(sys.executable)')
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A small tree that keeps the table: every folder of it includes what it may.
tree() {
  rm -rf "$scratch/tree" && mkdir -p "$scratch/tree" && cd "$scratch/tree"
  mkdir -p src/platform src/platform/testing src/context src/shell/gtk src/shell/testing src/dispatch \
           src/host/live_panels src/sidecar/local_core src/meeting_bot src/local_meeting_bot_automation/worker \
           src/local_meeting_bot_automation/protocol src/local_meeting_bot_automation/client tests/host/lifecycle \
           tests/support
  printf '#include <unistd.h>\n' > src/platform/files.hpp
  printf '#include "platform/files.hpp"\n' > src/platform/testing/manual_clock.hpp
  printf '#include "platform/files.hpp"\n' > src/context/app_context.hpp
  printf '#include "context/app_context.hpp"\n' > src/shell/application.hpp
  printf '#include <gtk/gtk.h>\n#include "shell/application.hpp"\n' > src/shell/gtk/gtk_application.hpp
  printf '#include "shell/application.hpp"\n' > src/shell/testing/fake_application.hpp
  printf '#include "shell/application.hpp"\n' > src/dispatch/command_dispatch.hpp
  printf '#include "dispatch/command_dispatch.hpp"\n' > src/sidecar/local_core/readiness.hpp
  printf '#include "platform/files.hpp"\n' > src/local_meeting_bot_automation/protocol/codec.hpp
  printf '#include "local_meeting_bot_automation/protocol/codec.hpp"\n' > src/local_meeting_bot_automation/worker/worker_mode.hpp
  printf '#include "local_meeting_bot_automation/protocol/codec.hpp"\n#include "shell/application.hpp"\n' \
    > src/local_meeting_bot_automation/client/worker_client.hpp
  printf '#include "local_meeting_bot_automation/client/worker_client.hpp"\n' > src/meeting_bot/meeting_tools.hpp
  printf '#include "sidecar/local_core/readiness.hpp"\n#include "meeting_bot/meeting_tools.hpp"\n' > src/host/startup.hpp
  printf '#include "host/startup.hpp"\n' > src/host/live_panels/panel.hpp
  printf '#include "host/startup.hpp"\n#include "shell/gtk/gtk_application.hpp"\n' > src/main.cpp
  printf '#include "shell/testing/fake_application.hpp"\n#include "support/temp_folder.hpp"\n' \
    > tests/host/lifecycle/close_test.cpp
  printf '#include <unistd.h>\n' > tests/support/temp_folder.hpp
}

tree
"$python" "$check" "$scratch/tree" || { echo "a tree that keeps the table failed"; exit 1; }

# file | include line added | expected: pass or fail
cases=(
  'src/platform/files.hpp|#include "context/app_context.hpp"|fail'
  'src/context/app_context.hpp|#include "shell/application.hpp"|fail'
  'src/shell/application.hpp|#include "shell/gtk/gtk_application.hpp"|fail'
  'src/shell/application.hpp|#include <gtk/gtk.h>|fail'
  'src/dispatch/command_dispatch.hpp|#include "context/app_context.hpp"|fail'
  'src/dispatch/command_dispatch.hpp|#include "host/startup.hpp"|fail'
  'src/dispatch/command_dispatch.hpp|#include "sidecar/local_core/readiness.hpp"|fail'
  'src/sidecar/local_core/readiness.hpp|#include "host/startup.hpp"|fail'
  'src/sidecar/local_core/readiness.hpp|#include "meeting_bot/meeting_tools.hpp"|fail'
  'src/sidecar/local_core/readiness.hpp|#include <sys/stat.h>|fail'
  'src/sidecar/local_core/readiness.hpp|#include <fcntl.h>|fail'
  'src/meeting_bot/meeting_tools.hpp|#include "sidecar/local_core/readiness.hpp"|fail'
  'src/meeting_bot/meeting_tools.hpp|#include "local_meeting_bot_automation/worker/worker_mode.hpp"|fail'
  'src/local_meeting_bot_automation/worker/worker_mode.hpp|#include "shell/application.hpp"|fail'
  'src/local_meeting_bot_automation/protocol/codec.hpp|#include "local_meeting_bot_automation/client/worker_client.hpp"|fail'
  'src/host/live_panels/panel.hpp|#include "shell/gtk/gtk_application.hpp"|fail'
  'src/host/live_panels/panel.hpp|#include "shell/testing/fake_application.hpp"|fail'
  'src/host/live_panels/panel.hpp|#include "platform/testing/manual_clock.hpp"|fail'
  'src/host/live_panels/panel.hpp|#include "host/missing.hpp"|fail'
  'tests/host/lifecycle/close_test.cpp|#include "shell/gtk/gtk_application.hpp"|fail'
  'src/host/live_panels/panel.hpp|#include "meeting_bot/meeting_tools.hpp"|pass'
  'src/meeting_bot/meeting_tools.hpp|#include "dispatch/command_dispatch.hpp"|pass'
  'src/shell/gtk/gtk_application.hpp|#include <webkit2/webkit2.h>|pass'
  'src/platform/files.hpp|#include <sys/stat.h>|pass'
  'tests/host/lifecycle/close_test.cpp|#include "platform/testing/manual_clock.hpp"|pass'
  'tests/host/lifecycle/close_test.cpp|#include <sys/stat.h>|pass'
)
failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$entry"
  tree
  printf '%s\n' "$line" >> "$file"
  if "$python" "$check" "$scratch/tree" > "$scratch/out"; then outcome=pass; else outcome=fail; fi
  if [ "$outcome" != "$expected" ]; then
    echo "$file + $line: expected $expected, got $outcome"; cat "$scratch/out"; failures=$((failures + 1))
  elif [ "$outcome" = fail ] && ! grep -q "^$file: " "$scratch/out"; then
    echo "$file + $line: failed without naming the file"; cat "$scratch/out"; failures=$((failures + 1))
  fi
done
exit $((failures > 0))
