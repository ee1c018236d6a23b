# Entry points for a fresh machine: `make run`, `make test` and `make test-windows`.
PRESET ?= default
BUILD  := build
JOBS   ?= $(shell nproc)

.PHONY: deps configure build run test asan fuzz test-windows clean

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

# The doctor's report on the default home. It exits 1 when a check failed,
# which is a finding, not a failure of make; anything else is.
run: build
	@$(BUILD)/vesk --text doctor || [ $$? -eq 1 ]

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

# Builds the libFuzzer programs with Clang 19 and fuzzes each parser for
# FUZZ_SECONDS (see scripts/fuzz). The tests replay the seed corpora in every
# build; this is for finding new faults.
FUZZ_SECONDS ?= 30
fuzz:
	@scripts/install-deps --fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/fuzz $(FUZZ_SECONDS)

# Cross-builds the Windows programs with MinGW-w64 and runs every test under Wine.
test-windows:
	@scripts/install-deps --windows
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)
	@scripts/test-windows -j $(JOBS)

clean:
	rm -rf build build-asan build-fuzz build-windows
