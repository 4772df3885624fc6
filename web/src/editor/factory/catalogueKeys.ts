// The command catalogue's keys inside the editor: every entry with keys and an
// editor command runs that command when its keys are pressed in the editor.
//
// A matched key is always consumed, also when its command does not apply
// where the caret is: WebKitGTK otherwise acts on some of them itself in
// editable content (Ctrl+B and Ctrl+I format the DOM behind the editor's
// back, Ctrl+\ unselects).
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { $prose } from "@milkdown/kit/utils";
import { chordOf, commandCatalogue, noteKeyRun, type CatalogueEntry } from "../../commands/catalogue";
import type { FormatCommand } from "../commands/formatCommand";
import type { PluginFactory, PluginHost } from "./plugins";

type KeyedCommand = { entry: CatalogueEntry; command: FormatCommand };

/** The entries the editor binds, by chord. */
function boundEntries(): Map<string, KeyedCommand> {
  const bound = new Map<string, KeyedCommand>();
  for (const entry of commandCatalogue) {
    if (!entry.keys || entry.action.kind !== "command") continue;
    bound.set(chordOf(entry.keys), { entry, command: entry.action.command });
  }
  return bound;
}

/** The character of a physical key, for keys whose event.key says nothing usable. */
function keyOfCode(code: string): string | null {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1]!.toLowerCase();
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1]!;
  return { Backquote: "`", Minus: "-", Equal: "=", Backslash: "\\" }[code] ?? null;
}

const PLAIN_KEY = /^[A-Za-z0-9]$/;

/**
 * The keys to try for an event, best first: the key the layout produced, then
 * the physical key when the layout's key is a dead key (Ctrl+` on German or
 * French layouts), a shifted symbol ("~" for Shift+`) or a letter of another
 * script. A Latin letter or digit is never replaced by its physical key: on
 * AZERTY the key labelled A sends KeyQ.
 */
function candidateKeys(event: KeyboardEvent): string[] {
  const keys: string[] = [];
  if (event.key !== "Dead") keys.push(event.key.length === 1 ? event.key.toLowerCase() : event.key);
  if ((event.ctrlKey || event.altKey) && !PLAIN_KEY.test(event.key)) {
    const physical = keyOfCode(event.code);
    if (physical !== null && !keys.includes(physical)) keys.push(physical);
  }
  return keys;
}

/** The bound entry an event means, if any; modifiers must match exactly. */
export function matchCatalogueKey<T>(event: KeyboardEvent, bound: ReadonlyMap<string, T>): T | null {
  if (event.metaKey) return null;
  for (const key of candidateKeys(event)) {
    const found = bound.get(chordOf({ ctrl: event.ctrlKey, alt: event.altKey, shift: event.shiftKey, key }));
    if (found) return found;
  }
  return null;
}

export const catalogueKeysKey = new PluginKey("quelnor-catalogue-keys");

export function catalogueKeysPlugin(host: PluginHost): Plugin {
  const bound = boundEntries();
  return new Plugin({
    key: catalogueKeysKey,
    props: {
      handleKeyDown(view, event) {
        if (event.defaultPrevented || event.isComposing || view.composing) return false;
        const match = matchCatalogueKey(event, bound);
        if (!match) return false;
        noteKeyRun(match.entry.id);
        host.runFormat(match.command);
        return true;
      },
    },
  });
}

export const catalogueKeyPlugins: PluginFactory = (host) => [$prose(() => catalogueKeysPlugin(host))];
