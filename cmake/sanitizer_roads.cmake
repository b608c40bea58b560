# The real-program tests the sanitizer tree runs beside every unit test, the fuzz corpora and the storage kill and
# move tests: each road reaches the program's own code where no unit test goes. Every other real-program test runs
# in the normal tree only (`make test-asan-all` runs them all under the sanitizers). One test name a line.
set(VORNAI_SANITIZER_ROADS
    # The main road: the start with its hidden main window, and the shutdown on SIGTERM, SIGINT and SIGHUP.
    host.program_lifecycle
    # The exit while task-mode commands run and wait: every reply the shell answers is released before the shell.
    host.exit_during_tasks
    # The command channel's hostile frames: oversize messages, raw posts and a foreign frame in real web views.
    host.command_channel
    # One whole bot session: the worker through a Meet meeting in real chromium.
    local_meeting_bot_automation.worker_flow_browser.meet_consumer
    # One storage move from a page of the real program, through the restart onto the new root.
    sidecar.storage_move_program.move
)
