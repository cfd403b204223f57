# Thin wrapper around CMake; the scripts/ folder holds the full set-up.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: build configure test unit e2e run css bench clean

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

e2e: build
	/usr/bin/python3 -m pytest -q tests/e2e

test:
	bash scripts/test

run:
	bash scripts/run

# Regenerates the committed utility stylesheet from the class names in src/.
css:
	npm ci --no-audit --no-fund
	npx tailwindcss -c tailwind.config.js -i assets/tailwind.input.css -o assets/tailwind.css --minify

bench: build
	for b in $(BUILD)/bench/*_bench; do $$b; done

clean:
	rm -rf $(BUILD)
