# make run    set up, build and start textfx
# make test   set up, build and run every test (also the unit tests under ASan + UBSan)
# make bench  set up, build and run the benchmarks

BUILD      ?= build
ASAN_BUILD ?= build-asan
WERROR     ?= ON
JOBS       ?= $(shell nproc)
CMAKE_FLAGS = -DTEXTFX_WERROR=$(WERROR)

.PHONY: all setup build run test test-unit test-asan bench clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/textfx

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-asan

test-asan: setup
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DTEXTFX_SANITIZE=ON -DTEXTFX_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L unit

bench: build
	@for b in $(BUILD)/bench/*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$b"; "$$b" || exit 1; fi; \
	done
	bash bench/kit/display/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
