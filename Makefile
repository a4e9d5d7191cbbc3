# Brainbrawl: build, play, maintain, test.
BUILD ?= build
ASAN  ?= build-asan
JOBS  ?= $(shell nproc)
GEN   := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

.PHONY: all build asan deps test play maint serve bench clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/.configured:
	cmake -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@touch $@

$(ASAN)/.configured:
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DBB_SANITIZE=ON
	@touch $@

build: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS)

asan: $(ASAN)/.configured
	cmake --build $(ASAN) -j $(JOBS)

# The test command: installs what the tests need, then runs every test in a
# plain build and again under AddressSanitizer and UBSan.
test: deps
	$(MAKE) build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) asan
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# A local game at this terminal on the bundled demo BBS.
play: build
	@bash scripts/play $(BUILD)

# The maintenance program at this terminal on the demo data.
maint: build
	@bash scripts/maint $(BUILD)

# The demo board for telnet callers on 127.0.0.1:PORT, one node per call:
# telnet localhost $(PORT)
PORT ?= 2323
serve: build
	@PORT=$(PORT) bash scripts/serve $(BUILD)

bench: build
	@bash scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN)
