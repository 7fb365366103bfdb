BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Warnings are errors whenever CI is set. Every build re-runs the configure step with the
# setting, so a build folder configured earlier follows it too.
WERROR := $(if $(CI),ON,OFF)
configure = cmake -S . -B $(1) -G Ninja --log-level=WARNING $(CMAKE_FLAGS) -DPRINTPORT_WERROR=$(WERROR) $(2)

.PHONY: bootstrap build test demo bench clean

bootstrap:
	@scripts/bootstrap

build: bootstrap
	$(call configure,$(BUILD_DIR))
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --timeout 300

demo: build
	scripts/demo $(BUILD_DIR)

bench: build
	@for b in $(BUILD_DIR)/bin/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR) demo
