# The README's commands. CMake does the real work; this file only orders the steps.
BUILD  ?= build
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
PORT   ?= 17821

.PHONY: all deps client build run web test bench soak package clean

all: build

deps:
	@bash scripts/install-deps.sh

client: deps
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent build; fi

build: client
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/trevanto

web: build
	./$(BUILD)/trevanto -web -port $(PORT)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	@cmake --build $(BUILD) --target listener_probe -j $(JOBS) >/dev/null
	@bash bench/listener/run.sh $(BUILD)/trevanto $(BUILD)/listener_probe

# The long reliability checks: fuzzing for FUZZ_SECONDS, crash and conflict rounds.
soak: build
	@bash scripts/soak.sh

package: build
	@cmake --build $(BUILD) --target package -j $(JOBS)

clean:
	rm -rf $(BUILD)
