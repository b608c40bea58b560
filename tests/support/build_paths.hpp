#pragma once

// Paths into the source and build trees. One small generated file of the build tree holds them (build_paths.cpp),
// rather than macros given to every test file: each test file then compiles alike in any clone, and a second clone
// of the same commit builds it from the compiler cache.
namespace vornai_vizez_desktop::test_support::build_paths {

extern const char kTestsSource[];
extern const char kUiDist[];
extern const char kFakeMeetingWorker[];
extern const char kJobHostHelper[];

}  // namespace vornai_vizez_desktop::test_support::build_paths

// The scripted worker that speaks the real pipe protocol (client/fake_worker.cpp).
#define FAKE_MEETING_WORKER (::vornai_vizez_desktop::test_support::build_paths::kFakeMeetingWorker)
// A host that kills itself with SIGKILL while its job holds processes (platform/job_host_helper.cpp).
#define JOB_HOST_HELPER (::vornai_vizez_desktop::test_support::build_paths::kJobHostHelper)
