# make test: install what is missing, build the program and the web UI, run every test.
SHELL := /bin/bash
.DEFAULT_GOAL := test
JOBS ?= $(shell nproc)

BUILD := build
ASAN_BUILD := build-asan
UI := src-ui
UI_SOURCES := $(shell find $(UI) -path $(UI)/node_modules -prune -o -path $(UI)/dist -prune -o -type f -print 2>/dev/null)

.PHONY: test deps build ui test-cpp test-ui clean

deps:
	@bash tools/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNAI_SANITIZE=ON >/dev/null

build: deps $(BUILD)/build.ninja $(ASAN_BUILD)/build.ninja
	@ninja -C $(BUILD) -j $(JOBS) --quiet
	@ninja -C $(ASAN_BUILD) -j $(JOBS) --quiet

$(UI)/dist/index.html: $(UI_SOURCES)
	@npm --prefix $(UI) run --silent build

ui: deps $(UI)/dist/index.html

test-cpp: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --no-tests=error
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) --output-on-failure --no-tests=error

test-ui: ui
	@npm --prefix $(UI) run --silent test
	@npm --prefix $(UI) run --silent smoke

test: test-cpp test-ui

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(UI)/dist
