# Entry points for a fresh machine: `make run` and `make test`.
PRESET ?= default
BUILD  := build
JOBS   ?= $(shell nproc)

.PHONY: deps configure build run test asan clean

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@$(BUILD)/vesk --help

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

clean:
	rm -rf build build-asan
