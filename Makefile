# The README's commands. CMake does the real work; this file only orders the steps.
BUILD  ?= build
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
PORT   ?= 17821
SCALE  ?= 1
BENCH_DB = bench/data/trevanto-$(SCALE)y.db

.PHONY: all deps client build run web test bench bench-data soak package clean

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

# A year of business (SCALE=3: three years) in bench/data/, built from the program's own schema.
bench-data: build
	@cmake --build $(BUILD) --target bench_data -j $(JOBS)
	./$(BUILD)/bench_data --scale $(SCALE) --out $(BENCH_DB)

# The benchmark table over that data (made first when missing), then the web listener's table.
bench: build
	@cmake --build $(BUILD) --target bench_api listener_probe -j $(JOBS)
	@test -f $(BENCH_DB) || $(MAKE) --no-print-directory bench-data SCALE=$(SCALE)
	./$(BUILD)/bench_api --data $(BENCH_DB) --program ./$(BUILD)/trevanto
	@bash bench/listener/run.sh $(BUILD)/trevanto $(BUILD)/listener_probe

# The long reliability checks: fuzzing for FUZZ_SECONDS, crash and conflict rounds.
soak: build
	@bash scripts/soak.sh

package: build
	@cmake --build $(BUILD) --target package -j $(JOBS)

clean:
	rm -rf $(BUILD)
