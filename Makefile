# The two entry points for a newcomer: `make run` and `make test`.
# Each first installs what the machine lacks, then configures and builds.

BUILD_TEST    := build/test
BUILD_RELEASE := build/release
JOBS          ?= $(shell nproc)

.PHONY: run test deps build-test build-release clean

deps:
	@tools/install-deps.sh

build-test: deps
	@cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD_TEST) -j $(JOBS)

build-release: deps
	@cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_RELEASE) -j $(JOBS)

# Every test: unit tests, script tests and black-box runs of the engine.
test: build-test
	@ctest --test-dir $(BUILD_TEST) --output-on-failure -j $(JOBS)

# The engine as it stands: no project is embedded yet, so it starts
# headless, finds nothing to run and shuts down.
run: build-release
	@echo "make run: $(BUILD_RELEASE)/kxengine -u (no user interface, no project embedded yet)"
	@status=0; $(BUILD_RELEASE)/kxengine -u || status=$$?; \
	if [ $$status -eq 0 ]; then \
	    echo "kxengine: started with no project, found nothing to run and shut down cleanly"; \
	else \
	    echo "kxengine: ended with exit status $$status"; exit $$status; \
	fi

clean:
	rm -rf build
