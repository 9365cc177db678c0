# The two entry points for a newcomer: `make run` and `make test`.
# Each first installs what the machine lacks, then configures and builds.

BUILD_TEST    := build/test
BUILD_RELEASE := build/release
JOBS          ?= $(shell nproc)
# Many tests mostly wait (for an X server, a window, a child process): ctest
# runs twice as many as there are cores, which the tests are made to bear.
TEST_JOBS     ?= $(shell echo $$(( 2 * $$(nproc) )))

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
	@ctest --test-dir $(BUILD_TEST) --output-on-failure -j $(TEST_JOBS)

# The engine's main job: build the sample installer from samples/installer
# with mkinstaller and run it: in a window showing its progress when a
# display answers, else without a user interface. It extracts its payload
# into $(INSTALL_TARGET) and checks every file it wrote.
INSTALLER      := $(BUILD_RELEASE)/sample-installer
INSTALL_TARGET ?= $(BUILD_RELEASE)/installed

run: build-release
	@$(BUILD_RELEASE)/mkinstaller --engine $(BUILD_RELEASE)/kxengine \
	    --main-stack samples/installer/installer.kxs \
	    --payload samples/installer/payload --output $(INSTALLER)
	@rm -rf $(INSTALL_TARGET)
	@if [ -n "$${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then \
	    echo "$(INSTALLER) $(INSTALL_TARGET)"; $(INSTALLER) $(INSTALL_TARGET); \
	else \
	    echo "$(INSTALLER) -u $(INSTALL_TARGET)"; $(INSTALLER) -u $(INSTALL_TARGET); \
	fi

clean:
	rm -rf build
