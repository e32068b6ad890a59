# The two commands that set up everything on a fresh machine: `make demo` and `make test`.
# Configuring, building and testing go through the presets of CMakePresets.json: release
# (build/), sanitize (build-sanitize/) and tsan (build-tsan/).
PRESET ?= release
BUILD_DIR := $(if $(filter release,$(PRESET)),build,build-$(PRESET))
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
# More cmake arguments (-DQUILLET_WEB_HOST=...); WERROR=ON turns warnings into errors (CI does).
CMAKE_FLAGS ?=
WERROR ?= OFF
# The ThreadSanitizer step: the test programs it runs and the time limit of each, in seconds.
TSAN_TESTS ?= platform_concurrency_tests preferences_tests storage_tests generation_tests history_tests
TSAN_TIMEOUT ?= 1500
BENCH_REPETITIONS ?= 5
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 30
FUZZ_TARGETS ?= table_file_fuzz sync_payload_fuzz

.PHONY: all bootstrap configure build demo test tsan-runtime bench fuzz sanitize tsan format-check clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake --preset $(PRESET) -DQUILLET_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

# The scripted session on the simulated desktop with the build's phrase model, in a fresh home
# of its own; its screens go to build/renders/demo/.
DEMO_HOME = $(abspath $(BUILD_DIR))/demo-home
DEMO_RENDERS = $(abspath $(BUILD_DIR))/renders/demo

demo: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target quillet quillet_fixtures
	@rm -rf "$(DEMO_HOME)" "$(DEMO_RENDERS)" && mkdir -p "$(DEMO_HOME)"
	@QUILLET_HOME="$(DEMO_HOME)" $(BUILD_DIR)/quillet --demo --renders "$(DEMO_RENDERS)"

# ctest runs JOBS cases at once, counting the cores a case declares (cmake/QuilletTestCosts.cmake);
# at its end the ten slowest cases and the CPU time the step took.
test: build
	@scripts/ctest_report.py --junit $(BUILD_DIR)/ctest-junit.xml -- --preset $(PRESET) -j $(JOBS)
	@$(MAKE) --no-print-directory tsan-runtime

# Under ThreadSanitizer: the runtime's contract (every executor, task and stream test) and the
# subsystems with real threads of their own, the preference observers and the database queue;
# each program runs directly under a time limit, so that a deadlock fails the step. The programs
# read the release build's generated fixtures, so this step builds only them and their library,
# none of the fixture generators.
tsan-runtime: bootstrap
	@cmake --preset release -DQUILLET_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build --preset release -j $(JOBS) --target quillet_fixtures
	@cmake --preset tsan -DQUILLET_WERROR=$(WERROR) -DQUILLET_TEST_FIXTURES_DIR="$(abspath build)/fixtures" \
	    $(CMAKE_FLAGS) >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do \
	    echo "== ThreadSanitizer: $$t"; \
	    status=0; \
	    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	        timeout --kill-after=10 $(TSAN_TIMEOUT) build-tsan/$$t --gtest_brief=1 || status=$$?; \
	    if [ $$status -eq 124 ] || [ $$status -eq 137 ]; then \
	        echo "tsan-runtime: $$t did not finish within $(TSAN_TIMEOUT) s" >&2; exit 1; \
	    fi; \
	    [ $$status -eq 0 ] || exit $$status; \
	done

# Each benchmark program with repetitions: medians and spread on the console, every
# repetition in build/bench/<program>.json. BENCH=name runs that one program alone. The
# bootstrap here also builds the bench-only llama-server; make test never does. The keystroke
# benchmark's repetitions run interleaved across its rows, so that a busy spell of the machine
# falls on every row alike and the ratios between them hold.
BENCH ?=
bench:
	@if [ -n "$(BENCH)" ] && [ ! -f bench/$(BENCH).cpp ]; then \
	    echo "bench: no program $(BENCH); the programs are:" $$(cd bench && ls *_bench.cpp | sed 's/\.cpp$$//') >&2; \
	    exit 1; \
	fi
	@scripts/bootstrap --bench-tools
	@cmake --preset $(PRESET) -DQUILLET_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS) --target $(if $(BENCH),$(BENCH) quillet_bench_model,benches)
	@for b in $(if $(BENCH),$(BUILD_DIR)/bench/$(BENCH),$(BUILD_DIR)/bench/*_bench); do \
	    echo "== $$b"; \
	    interleave=; case $$b in */keystroke_trace_bench) interleave=--benchmark_enable_random_interleaving=true;; esac; \
	    $$b --benchmark_repetitions=$(BENCH_REPETITIONS) --benchmark_display_aggregates_only=true $$interleave \
	        --benchmark_out=$$b.json --benchmark_out_format=json || exit 1; \
	done

# The libFuzzer targets (clang, AddressSanitizer) in build-fuzz/, each for FUZZ_SECONDS from its
# corpus in build-fuzz/corpus/<target>, which the target seeds with valid inputs and the runs
# keep growing. A crash leaves its input in build-fuzz/ and fails the step.
fuzz: bootstrap
	@cmake --preset fuzz -DQUILLET_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@for t in $(FUZZ_TARGETS); do \
	    echo "== libFuzzer: $$t for $(FUZZ_SECONDS) s"; \
	    mkdir -p build-fuzz/corpus/$$t; \
	    QUILLET_FUZZ_SEED_DIR=build-fuzz/corpus/$$t build-fuzz/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) \
	        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	        build-fuzz/corpus/$$t || exit 1; \
	done

# Sanitizer builds of everything, each in its own folder.
sanitize:
	@$(MAKE) test PRESET=sanitize

tsan:
	@$(MAKE) test PRESET=tsan

# Every tracked C++ file as .clang-format wants it; prints each deviation.
format-check: bootstrap
	@git ls-files -z '*.cpp' '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD_DIR)
