# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
BIN := $(BUILD)/src/quelnor
PREFIX ?= /usr/local

.PHONY: run test setup web native format format-check tidy unit-test sanitize-test web-test gui-test e2e-test bench clean install

run: setup web native
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "Quelnor needs a graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2; exit 1; fi
	$(BIN)

test: setup web native format-check unit-test sanitize-test web-test gui-test e2e-test

setup:
	@scripts/setup.sh

web:
	cd web && npm run build

native:
	cmake --preset default -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

# The native code's layout is .clang-format's: `make format` applies it and
# `make test` refuses code that does not follow it.
NATIVE_SOURCES = $(shell find src tests bench -name '*.cpp' -o -name '*.hpp')

format:
	clang-format -i $(NATIVE_SOURCES)

format-check:
	clang-format --dry-run --Werror $(NATIVE_SOURCES)

# The checks of .clang-tidy over the program's sources. Debian 12's own
# clang-tidy (14) cannot read the C++23 library headers, so version 19 is used.
tidy: native
	@command -v clang-tidy-19 >/dev/null 2>&1 || { 	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO="sudo"; 	  $$SUDO apt-get install -y -qq --no-install-recommends clang-tidy-19; }
	find src -name '*.cpp' | xargs -P $(JOBS) -n 4 clang-tidy-19 -p $(BUILD) --quiet --warnings-as-errors='*'

# The native unit tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer: memory and undefined-behaviour faults fail them.
sanitize-test:
	cmake --preset sanitize
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize -LE gui --output-on-failure -j $(JOBS)

unit-test:
	ctest --test-dir $(BUILD) -LE gui --output-on-failure -j $(JOBS)

web-test:
	cd web && npm run lint
	cd web && npm test

gui-test:
	scripts/with-display.sh ctest --test-dir $(BUILD) -L gui --output-on-failure

e2e-test:
	QUELNOR_BIN=$(CURDIR)/$(BIN) scripts/with-display.sh sh -c 'cd e2e && npm test'

# Every benchmark runs; a failing one fails the target after the rest have run.
bench:
	@failed=""; for b in bench/*.sh; do \
	  [ -x "$$b" ] || continue; \
	  "$$b" || failed="$$failed $$b"; \
	done; \
	if [ -n "$$failed" ]; then echo "benchmarks failed:$$failed" >&2; exit 1; fi

# The program and its desktop file (the Markdown MIME types it opens; the
# default-application commands look it up by its name).
install:
	@test -x $(BIN) || { echo "$(BIN) is missing: run 'make native' first." >&2; exit 1; }
	install -D -m 755 $(BIN) $(DESTDIR)$(PREFIX)/bin/quelnor
	install -D -m 644 packaging/quelnor.desktop $(DESTDIR)$(PREFIX)/share/applications/quelnor.desktop
	@if command -v update-desktop-database >/dev/null 2>&1; then \
	  update-desktop-database -q $(DESTDIR)$(PREFIX)/share/applications; fi

clean:
	rm -rf $(BUILD) build-sanitize web/dist
