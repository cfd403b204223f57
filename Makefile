# Thin wrapper around CMake; the scripts/ folder holds the full set-up.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: build configure test unit e2e run css icons glyphs bench clean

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

# Regenerates the committed utility stylesheet from the class names in src/,
# and the committed copies of the icon font and the symbol glyphs.
css: icons glyphs
	npx tailwindcss -c tailwind.config.js -i assets/tailwind.input.css -o assets/tailwind.css --minify
	# The base rules for every element also name ::before and ::after, and WebKit
	# then works out both pseudo-elements' styles for each element: the style pass
	# of a long folder tree takes four times as long. No pseudo-element of ours
	# uses those defaults, so every element keeps them and pseudo-elements do not.
	sed -i -e 's/\*,:after,:before{/*{/g' -e 's/:after,:before{--tw-content:""}//' assets/tailwind.css
	! grep -q ':after,:before{' assets/tailwind.css

# The icon font's stylesheet and its solid font, cut from the pinned npm
# package to the icons that src/ names and committed, so that neither
# building nor running needs node or the network. The whole stylesheet is
# thousands of rules and the font 156 KB; the page parses and holds both for
# the few icons it shows.
ICONS = node_modules/@fortawesome/fontawesome-free
icons:
	npm ci --no-audit --no-fund
	rm -rf assets/fontawesome
	/usr/bin/python3 scripts/subset_icons.py $(ICONS) src assets/fontawesome
	cp $(ICONS)/LICENSE.txt assets/fontawesome/

# The symbols that the interface's texts show (the paper clip, the open
# folder, the star, ...), cut from a Debian font (scripts/install-deps) and
# committed with its licence: the desktop's own fonts may have no glyph for
# them, and the page then draws missing-glyph boxes.
SYMBOL_FONT = /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf
glyphs:
	/usr/bin/python3 scripts/subset_glyphs.py $(SYMBOL_FONT) src assets/fonts assets/main.css
	cp /usr/share/doc/fonts-symbola/copyright assets/fonts/LICENSE.txt

bench: build
	for b in $(BUILD)/bench/*_bench; do $$b; done

clean:
	rm -rf $(BUILD)
