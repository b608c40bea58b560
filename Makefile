# make test: install what is missing, build the program and the web UI, run every test.
SHELL := /bin/bash
.DEFAULT_GOAL := test
JOBS ?= $(shell nproc)

BUILD := build
ASAN_BUILD := build-asan
TSAN_BUILD := build-tsan
UI := src-ui
UI_SOURCES := $(shell find $(UI) -path $(UI)/node_modules -prune -o -path $(UI)/dist -prune -o -type f -print 2>/dev/null)

.PHONY: test run deps build build-normal ui test-cpp test-ui clean drill

deps:
	@bash tools/install-deps.sh

# The unit tests run in the sanitizer tree, which checks more than this tree would; built here too they only doubled
# their compile time.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAI_UNIT_TESTS=OFF >/dev/null

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNAI_SANITIZE=ON >/dev/null

# The normal tree, with the stand-in beside it: what `make run` needs.
build-normal: deps $(BUILD)/build.ninja
	@ninja -C $(BUILD) -j $(JOBS) --quiet

build: build-normal $(ASAN_BUILD)/build.ninja
	@ninja -C $(ASAN_BUILD) -j $(JOBS) --quiet

$(UI)/dist/index.html: $(UI_SOURCES)
	@npm --prefix $(UI) run --silent build

ui: deps $(UI)/dist/index.html

# The worker's page scripts, type-checked and bundled with the web UI's TypeScript and esbuild. The stamp marks the
# last run; bundle.mjs rewrites a script only when its bytes change, so an unchanged bundle rebuilds nothing.
PAGE_SCRIPTS := src/local_meeting_bot_automation/page_scripts
PAGE_SCRIPTS_SOURCES := $(wildcard $(PAGE_SCRIPTS)/*.ts) $(PAGE_SCRIPTS)/bundle.mjs $(PAGE_SCRIPTS)/tsconfig.json

$(PAGE_SCRIPTS)/dist/.stamp: $(PAGE_SCRIPTS_SOURCES)
	@$(UI)/node_modules/.bin/tsc -p $(PAGE_SCRIPTS)/tsconfig.json
	@node $(PAGE_SCRIPTS)/bundle.mjs
	@touch $@

.PHONY: page-scripts
page-scripts: $(PAGE_SCRIPTS)/dist/.stamp

# Tests labelled "drill" (long repeats, real-time waits, full counts) run only under `make drill`; the tests run
# short rounds of them.
# The sanitizer tree builds and runs every unit test, the fuzz corpora, the storage kill and move tests and only the
# real-program roads named in cmake/sanitizer_roads.cmake, which reach the program's own code where no unit test goes;
# every other real-program test runs in the normal tree alone. `make test-asan-all` runs them all under the sanitizers.
# The sanitizer and ThreadSanitizer trees compile at the lowest priority while the normal tree's tests run: those
# tests mostly wait (on a desktop, a browser, a page's own clock) and left two cores about half idle, and they still
# get a core whenever they want one.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# The normal tree's tests run one job more than there are cores: a desktop test counts as one job and keeps less than
# a core busy. On two cores they took 467 s at -j 2 and 382 s at -j 3; a bot session, two jobs, still has no second
# one beside it.
NORMAL_TEST_JOBS := $(shell echo $$(($(JOBS) + 1)))
test-cpp: build-normal $(ASAN_BUILD)/build.ninja $(TSAN_BUILD)/build.ninja $(ASAN_BUILD)/tools/local-core/vornai-local-core
	@nice -n 19 bash -c 'ninja -C $(ASAN_BUILD) -j $(JOBS) --quiet && ninja -C $(TSAN_BUILD) -j $(JOBS) --quiet' \
	  >$(ASAN_BUILD)/beside-tests.log 2>&1 & builder=$$!; \
	  (cd $(BUILD) && ctest -j $(NORMAL_TEST_JOBS) -LE drill --output-on-failure --no-tests=error); tests=$$?; \
	  wait $$builder; built=$$?; cat $(ASAN_BUILD)/beside-tests.log; [ $$tests -eq 0 ] && [ $$built -eq 0 ]
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest -j $(JOBS) -LE drill --output-on-failure --no-tests=error

.PHONY: drill
drill: build
	@cd $(BUILD) && ctest -j $(JOBS) -L drill --output-on-failure --no-tests=error

test-ui: ui page-scripts
	@npm --prefix $(UI) run --silent test
	@npm --prefix $(UI) run --silent test:page-scripts

test: test-cpp test-tsan test-ui

# Starts the program with the stand-in local core; without a display, in a virtual one.
run: build-normal ui
	@bash tools/run.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(ASAN_ALL_BUILD) $(TSAN_BUILD) build-fuzz $(UI)/dist

# The stand-in local core, compiled with tsc. Its launcher build/tools/local-core/vornai-local-core names node by
# its absolute path, since the host gives it no PATH; copy the launcher beside the program to use it.
LOCAL_CORE := tools/local-core
LOCAL_CORE_OUT := $(BUILD)/tools/local-core
LOCAL_CORE_SOURCES := $(wildcard $(LOCAL_CORE)/src/*.ts $(LOCAL_CORE)/src/routes/*.ts $(LOCAL_CORE)/fixtures/*.ts $(LOCAL_CORE)/test/*.ts) $(LOCAL_CORE)/tsconfig.json Makefile

.PHONY: local-core test-local-core

$(LOCAL_CORE_OUT)/vornai-local-core: $(LOCAL_CORE_SOURCES) | deps
	@rm -rf $(LOCAL_CORE_OUT)/dist
	@$(LOCAL_CORE)/node_modules/.bin/tsc -p $(LOCAL_CORE)/tsconfig.json --outDir $(LOCAL_CORE_OUT)/dist
	@echo '{"type": "module"}' > $(LOCAL_CORE_OUT)/dist/package.json
	@node=$$(readlink -f "$$(command -v node)"); main=$$(readlink -f $(LOCAL_CORE_OUT))/dist/src/main.js; \
	  printf "#!/bin/sh\n# The stand-in local core. No PATH is given, so node is named by its path; the shell's own PWD is not\n# passed on, so node sees exactly the host's environment.\nunset PWD\nexec '%s' '%s' \"\$$0\" \"\$$@\"\n" \
	    "$$node" "$$main" > $@.tmp && chmod 755 $@.tmp && mv $@.tmp $@

# The sanitizer tree's program runs beside the same stand-in.
$(ASAN_BUILD)/tools/local-core/vornai-local-core: $(LOCAL_CORE_OUT)/vornai-local-core
	@mkdir -p $(@D) && cp $< $@

local-core: $(LOCAL_CORE_OUT)/vornai-local-core $(ASAN_BUILD)/tools/local-core/vornai-local-core
build-normal: local-core

# The whole sanitizer suite, by hand: a sanitizer tree of its own that builds and runs every test the sanitizers can
# run, the real-program tests beside the roads included.
ASAN_ALL_BUILD := build-asan-all

$(ASAN_ALL_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_ALL_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNAI_SANITIZE=ON -DVORNAI_SANITIZE_ALL=ON >/dev/null

$(ASAN_ALL_BUILD)/tools/local-core/vornai-local-core: $(LOCAL_CORE_OUT)/vornai-local-core
	@mkdir -p $(@D) && cp $< $@

.PHONY: test-asan-all
test-asan-all: deps ui page-scripts $(ASAN_ALL_BUILD)/build.ninja $(ASAN_ALL_BUILD)/tools/local-core/vornai-local-core
	@ninja -C $(ASAN_ALL_BUILD) -j $(JOBS) --quiet
	@cd $(ASAN_ALL_BUILD) && $(SANITIZER_ENV) ctest -j $(JOBS) -LE drill --output-on-failure --no-tests=error

# It binds 127.0.0.1:8765, so its tests run in a network namespace of their own, one at a time.
test-local-core: local-core
	@bash tests/support/in-netns.sh env LOCAL_CORE_LAUNCHER=$(abspath $(LOCAL_CORE_OUT))/vornai-local-core \
	  node --test --test-concurrency=1 $(LOCAL_CORE_OUT)/dist/test/

test: test-local-core

# The browser smoke test loads the built web UI from the stand-in, which binds 127.0.0.1:8765.
test-ui-smoke: ui local-core
	@bash tests/support/in-netns.sh env LOCAL_CORE_LAUNCHER=$(abspath $(LOCAL_CORE_OUT))/vornai-local-core \
	  npm --prefix $(UI) run --silent smoke

.PHONY: test-ui-smoke
test: test-ui-smoke

# The browser suite: each test file of src-ui/e2e runs with its own stand-in in its own network namespace.
test-ui-e2e: ui local-core
	@LOCAL_CORE_LAUNCHER=$(abspath $(LOCAL_CORE_OUT))/vornai-local-core npm --prefix $(UI) run --silent e2e

.PHONY: test-ui-e2e
test: test-ui-e2e

# One PNG per view, size and theme of the web UI in build/screenshots/, against the stand-in.
screenshots: ui local-core
	@LOCAL_CORE_LAUNCHER=$(abspath $(LOCAL_CORE_OUT))/vornai-local-core SCREENSHOTS_DIR=$(abspath $(BUILD))/screenshots \
	  bash tests/support/in-netns.sh node $(UI)/e2e/screenshots.mjs

.PHONY: screenshots

# Coverage-guided fuzzing, which CI does not run: builds every fuzz target with clang and libc++ and runs each for
# FUZZ_SECONDS, seeded from its committed corpus; what it finds stays in $(FUZZ_BUILD)/corpus. `make test` replays
# the committed corpora in the ASan tree.
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: fuzz
fuzz:
	@bash tools/install-deps.sh --fuzz
	@cmake -S tools/fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
	@ninja -C $(FUZZ_BUILD) -j $(JOBS) --quiet
	@while read -r name target corpus; do \
	  echo "fuzz: $$name for $(FUZZ_SECONDS) s"; mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	  "$$target" -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	    $(FUZZ_BUILD)/corpus/$$name "$$corpus" 2>$(FUZZ_BUILD)/$$name.log || { tail -40 $(FUZZ_BUILD)/$$name.log; exit 1; }; \
	  grep -E '^Done [0-9]+ runs' $(FUZZ_BUILD)/$$name.log; \
	done < $(FUZZ_BUILD)/fuzz-targets.txt

# The ThreadSanitizer tree builds only the stress tests and what they link; its tests run alone, since each loads
# every core it is given for a fixed time.
$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAI_THREAD_SANITIZE=ON >/dev/null

build-tsan: deps $(TSAN_BUILD)/build.ninja
	@ninja -C $(TSAN_BUILD) -j $(JOBS) --quiet

test-tsan: build-tsan
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest -j 1 --output-on-failure --no-tests=error

.PHONY: build-tsan test-tsan
build: build-tsan
