# The two commands that set up everything on a fresh machine: `make demo` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
CMAKE_FLAGS ?=

.PHONY: all bootstrap configure build demo test tsan-runtime bench sanitize tsan clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Until the scripted session exists: the README's link example, in a home of its own.
DEMO_HOME = $(abspath $(BUILD_DIR))/demo-home
DEMO_LINK = quillet://setOverride/app:com.example.Editor/completionsDisabled/true

demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target quillet
	@rm -rf "$(DEMO_HOME)" && mkdir -p "$(DEMO_HOME)"
	@echo "Demo: opening the README's example link as the system would, answering its two alerts;"
	@echo "every file goes under $(DEMO_HOME)."
	@echo
	@QUILLET_HOME="$(DEMO_HOME)" $(BUILD_DIR)/quillet '$(DEMO_LINK)' --answer Apply --answer OK
	@echo
	@echo "It stored the override in the encrypted database; the files written:"
	@cd "$(DEMO_HOME)" && find . -type f | sed 's|^\./|  |' | sort

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory tsan-runtime

# Under ThreadSanitizer: the runtime's contract (every executor, task and stream test) and the
# subsystems with real threads of their own, the preference observers and the database queue.
TSAN_TESTS = platform_concurrency_tests preferences_tests storage_tests
tsan-runtime: bootstrap
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=tsan >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do \
		TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/$$t --gtest_brief=1 || exit 1; \
	done

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benches
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

# Sanitizer builds of everything, each in its own folder.
sanitize:
	@$(MAKE) test BUILD_DIR=build-sanitize BUILD_TYPE=sanitize

tsan:
	@$(MAKE) test BUILD_DIR=build-tsan BUILD_TYPE=tsan

clean:
	rm -rf $(BUILD_DIR)
