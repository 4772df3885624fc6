// The languages of code blocks: lowlight with its common grammars built in,
// and the other grammars below, each a chunk of its own that is fetched the
// first time a document uses it. Nothing guesses a language: a name nobody
// registered stays plain text.

import type { LanguageFn } from "highlight.js";
import hljs from "highlight.js/lib/core";
import { common, createLowlight } from "lowlight";

/** The name of diagram blocks: shown as code here, never highlighted. */
export const DIAGRAM_LANGUAGE = "mermaid";

type GrammarImport = () => Promise<{ default: LanguageFn }>;

/**
 * The grammars loaded on first use, with the aliases they are known by
 * before they are loaded. Each import names its file for the bundler to
 * make it a chunk of its own.
 */
const ON_DEMAND: Record<string, { aliases: readonly string[]; load: GrammarImport }> = {
  actionscript: { aliases: ["as"], load: () => import("highlight.js/lib/languages/actionscript") },
  ada: { aliases: [], load: () => import("highlight.js/lib/languages/ada") },
  apache: { aliases: ["apacheconf"], load: () => import("highlight.js/lib/languages/apache") },
  applescript: { aliases: ["osascript"], load: () => import("highlight.js/lib/languages/applescript") },
  armasm: { aliases: ["arm"], load: () => import("highlight.js/lib/languages/armasm") },
  autohotkey: { aliases: ["ahk"], load: () => import("highlight.js/lib/languages/autohotkey") },
  awk: { aliases: [], load: () => import("highlight.js/lib/languages/awk") },
  capnproto: { aliases: ["capnp"], load: () => import("highlight.js/lib/languages/capnproto") },
  clojure: { aliases: ["clj", "edn"], load: () => import("highlight.js/lib/languages/clojure") },
  cmake: { aliases: ["cmake.in"], load: () => import("highlight.js/lib/languages/cmake") },
  coffeescript: { aliases: ["coffee", "cson", "iced"], load: () => import("highlight.js/lib/languages/coffeescript") },
  crystal: { aliases: ["cr"], load: () => import("highlight.js/lib/languages/crystal") },
  d: { aliases: [], load: () => import("highlight.js/lib/languages/d") },
  dart: { aliases: [], load: () => import("highlight.js/lib/languages/dart") },
  delphi: { aliases: ["dpr", "dfm", "pas", "pascal"], load: () => import("highlight.js/lib/languages/delphi") },
  django: { aliases: ["jinja"], load: () => import("highlight.js/lib/languages/django") },
  dns: { aliases: ["bind", "zone"], load: () => import("highlight.js/lib/languages/dns") },
  dockerfile: { aliases: ["docker"], load: () => import("highlight.js/lib/languages/dockerfile") },
  dos: { aliases: ["bat", "cmd"], load: () => import("highlight.js/lib/languages/dos") },
  ebnf: { aliases: [], load: () => import("highlight.js/lib/languages/ebnf") },
  elixir: { aliases: ["ex", "exs"], load: () => import("highlight.js/lib/languages/elixir") },
  elm: { aliases: [], load: () => import("highlight.js/lib/languages/elm") },
  erb: { aliases: [], load: () => import("highlight.js/lib/languages/erb") },
  erlang: { aliases: ["erl"], load: () => import("highlight.js/lib/languages/erlang") },
  fortran: { aliases: ["f90", "f95"], load: () => import("highlight.js/lib/languages/fortran") },
  fsharp: { aliases: ["fs", "f#"], load: () => import("highlight.js/lib/languages/fsharp") },
  gherkin: { aliases: ["feature"], load: () => import("highlight.js/lib/languages/gherkin") },
  glsl: { aliases: [], load: () => import("highlight.js/lib/languages/glsl") },
  gradle: { aliases: [], load: () => import("highlight.js/lib/languages/gradle") },
  groovy: { aliases: [], load: () => import("highlight.js/lib/languages/groovy") },
  haml: { aliases: [], load: () => import("highlight.js/lib/languages/haml") },
  handlebars: {
    aliases: ["hbs", "html.hbs", "html.handlebars", "htmlbars"],
    load: () => import("highlight.js/lib/languages/handlebars"),
  },
  haskell: { aliases: ["hs"], load: () => import("highlight.js/lib/languages/haskell") },
  haxe: { aliases: ["hx"], load: () => import("highlight.js/lib/languages/haxe") },
  http: { aliases: ["https"], load: () => import("highlight.js/lib/languages/http") },
  julia: { aliases: [], load: () => import("highlight.js/lib/languages/julia") },
  latex: { aliases: ["tex"], load: () => import("highlight.js/lib/languages/latex") },
  lisp: { aliases: [], load: () => import("highlight.js/lib/languages/lisp") },
  livescript: { aliases: ["ls"], load: () => import("highlight.js/lib/languages/livescript") },
  llvm: { aliases: [], load: () => import("highlight.js/lib/languages/llvm") },
  mathematica: { aliases: ["mma", "wl"], load: () => import("highlight.js/lib/languages/mathematica") },
  matlab: { aliases: [], load: () => import("highlight.js/lib/languages/matlab") },
  moonscript: { aliases: ["moon"], load: () => import("highlight.js/lib/languages/moonscript") },
  nginx: { aliases: ["nginxconf"], load: () => import("highlight.js/lib/languages/nginx") },
  nim: { aliases: [], load: () => import("highlight.js/lib/languages/nim") },
  nix: { aliases: ["nixos"], load: () => import("highlight.js/lib/languages/nix") },
  nsis: { aliases: [], load: () => import("highlight.js/lib/languages/nsis") },
  ocaml: { aliases: ["ml"], load: () => import("highlight.js/lib/languages/ocaml") },
  pgsql: { aliases: ["postgres", "postgresql"], load: () => import("highlight.js/lib/languages/pgsql") },
  powershell: { aliases: ["pwsh", "ps", "ps1"], load: () => import("highlight.js/lib/languages/powershell") },
  processing: { aliases: ["pde"], load: () => import("highlight.js/lib/languages/processing") },
  prolog: { aliases: [], load: () => import("highlight.js/lib/languages/prolog") },
  properties: { aliases: [], load: () => import("highlight.js/lib/languages/properties") },
  protobuf: { aliases: ["proto"], load: () => import("highlight.js/lib/languages/protobuf") },
  puppet: { aliases: ["pp"], load: () => import("highlight.js/lib/languages/puppet") },
  qml: { aliases: ["qt"], load: () => import("highlight.js/lib/languages/qml") },
  reasonml: { aliases: ["re"], load: () => import("highlight.js/lib/languages/reasonml") },
  sas: { aliases: [], load: () => import("highlight.js/lib/languages/sas") },
  scala: { aliases: [], load: () => import("highlight.js/lib/languages/scala") },
  scheme: { aliases: ["scm"], load: () => import("highlight.js/lib/languages/scheme") },
  smalltalk: { aliases: ["st"], load: () => import("highlight.js/lib/languages/smalltalk") },
  sml: { aliases: [], load: () => import("highlight.js/lib/languages/sml") },
  stata: { aliases: ["do", "ado"], load: () => import("highlight.js/lib/languages/stata") },
  stylus: { aliases: ["styl"], load: () => import("highlight.js/lib/languages/stylus") },
  tcl: { aliases: ["tk"], load: () => import("highlight.js/lib/languages/tcl") },
  thrift: { aliases: [], load: () => import("highlight.js/lib/languages/thrift") },
  twig: { aliases: ["craftcms"], load: () => import("highlight.js/lib/languages/twig") },
  vala: { aliases: [], load: () => import("highlight.js/lib/languages/vala") },
  vbscript: { aliases: ["vbs"], load: () => import("highlight.js/lib/languages/vbscript") },
  verilog: { aliases: ["v", "sv", "svh"], load: () => import("highlight.js/lib/languages/verilog") },
  vhdl: { aliases: [], load: () => import("highlight.js/lib/languages/vhdl") },
  vim: { aliases: [], load: () => import("highlight.js/lib/languages/vim") },
  x86asm: { aliases: [], load: () => import("highlight.js/lib/languages/x86asm") },
  xquery: { aliases: ["xpath", "xq", "xqm"], load: () => import("highlight.js/lib/languages/xquery") },
};

export interface OnDemandGrammar {
  aliases: readonly string[];
  load: GrammarImport;
}

export interface ResolvedLanguage {
  /** The grammar's name (not the alias the block was written with). */
  name: string;
  /** Whether its grammar is registered, so that the text can be highlighted now. */
  ready: boolean;
}

type Lowlight = ReturnType<typeof createLowlight>;
/** The highlighter's element tree of a text. */
export type HighlightTree = ReturnType<Lowlight["highlight"]>;

export type GrammarListener = (language: string) => void;

/** The highlighter and its grammars: the built-in ones and those loaded on first use. */
export class GrammarRegistry {
  private readonly lowlight: Lowlight;
  /** Name or alias of an on-demand grammar → its name. */
  private readonly onDemandNames = new Map<string, string>();
  private readonly loaded = new Set<string>();
  /** Loads under way, shared by every caller. */
  private readonly loads = new Map<string, Promise<boolean>>();
  private readonly listeners = new Set<GrammarListener>();
  private readonly builtInNames: Set<string>;
  private builtInAliases: Map<string, string> | null = null;

  constructor(
    private readonly builtIn: Readonly<Record<string, LanguageFn>>,
    private readonly onDemand: Readonly<Record<string, OnDemandGrammar>>,
  ) {
    this.lowlight = createLowlight(builtIn);
    this.builtInNames = new Set(Object.keys(builtIn));
    for (const [name, grammar] of Object.entries(onDemand)) {
      this.onDemandNames.set(name, name);
      for (const alias of grammar.aliases) this.onDemandNames.set(alias, name);
    }
  }

  /**
   * The language of a block's `language` attribute: trimmed and lower-cased;
   * an on-demand grammar's name or alias first (two grammars may declare the
   * same alias, and the table decides), then whatever the highlighter knows.
   */
  resolve(attribute: string): ResolvedLanguage | null {
    const wanted = attribute.trim().toLowerCase();
    if (wanted === "" || wanted === DIAGRAM_LANGUAGE) return null;
    const onDemand = this.onDemandNames.get(wanted);
    if (onDemand !== undefined) return { name: onDemand, ready: this.loaded.has(onDemand) };
    if (!this.lowlight.registered(wanted)) return null;
    return { name: this.canonical(wanted), ready: true };
  }

  /** True when the language is known but its grammar is not loaded yet. */
  pending(attribute: string): boolean {
    const language = this.resolve(attribute);
    return language !== null && !language.ready;
  }

  /** The languages to offer: the registered ones, the on-demand ones and diagrams, once each, sorted. */
  list(): string[] {
    const names = new Set([...this.lowlight.listLanguages(), ...Object.keys(this.onDemand), DIAGRAM_LANGUAGE]);
    return [...names].sort();
  }

  /**
   * Makes the language ready: true at once when it is, false when there is
   * no such language; otherwise its grammar is loaded once for every caller
   * and registered. A failed load resolves false and is forgotten, so that
   * the next call tries again.
   */
  load(attribute: string): Promise<boolean> {
    const language = this.resolve(attribute);
    if (!language) return Promise.resolve(false);
    if (language.ready) return Promise.resolve(true);
    const running = this.loads.get(language.name);
    if (running) return running;
    const name = language.name;
    const grammar = this.onDemand[name]!;
    const load = grammar
      .load()
      .then((module) => {
        this.lowlight.register(name, module.default);
        // The grammar declares its own aliases; the table's are kept too, so
        // a name resolves the same before and after the load.
        if (grammar.aliases.length > 0) this.lowlight.registerAlias(name, grammar.aliases);
        this.loaded.add(name);
        for (const listener of [...this.listeners]) {
          try {
            listener(name);
          } catch (error) {
            console.error("[Quelnor] A grammar listener failed", error);
          }
        }
        return true;
      })
      .catch((error: unknown) => {
        console.error(`[Quelnor] The grammar of ${name} could not be loaded`, error);
        return false;
      })
      .finally(() => this.loads.delete(name));
    this.loads.set(name, load);
    return load;
  }

  /** Loads several languages at once; resolves when all have settled. */
  async loadAll(attributes: Iterable<string>): Promise<void> {
    await Promise.all([...new Set(attributes)].map((attribute) => this.load(attribute)));
  }

  onLoaded(listener: GrammarListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The highlighter's element tree of `text`, when the language is ready; nothing is loaded. */
  highlightTree(attribute: string, text: string): HighlightTree | null {
    const language = this.resolve(attribute);
    if (!language?.ready) return null;
    return this.lowlight.highlight(language.name, text);
  }

  /** A built-in grammar's own name for `nameOrAlias` (registered). */
  private canonical(nameOrAlias: string): string {
    if (this.builtInNames.has(nameOrAlias)) return nameOrAlias;
    if (!this.builtInAliases) {
      // Read from the grammars the first time an alias is asked for.
      this.builtInAliases = new Map();
      for (const [name, grammar] of Object.entries(this.builtIn)) {
        for (const alias of grammar(hljs).aliases ?? []) this.builtInAliases.set(alias.toLowerCase(), name);
      }
    }
    return this.builtInAliases.get(nameOrAlias) ?? nameOrAlias;
  }
}

/** The page's one registry. */
export const grammars = new GrammarRegistry(common, ON_DEMAND);

/** The on-demand grammars' table, for tests that check it against the grammar files. */
export const onDemandGrammars: Readonly<Record<string, OnDemandGrammar>> = ON_DEMAND;

export function resolveLanguage(attribute: string): ResolvedLanguage | null {
  return grammars.resolve(attribute);
}

export function languageList(): string[] {
  return grammars.list();
}

export function loadGrammar(language: string): Promise<boolean> {
  return grammars.load(language);
}

export function loadGrammars(languages: Iterable<string>): Promise<void> {
  return grammars.loadAll(languages);
}

export function onGrammarLoaded(listener: GrammarListener): () => void {
  return grammars.onLoaded(listener);
}

export function grammarPending(language: string): boolean {
  return grammars.pending(language);
}

export function highlightTree(language: string, text: string): HighlightTree | null {
  return grammars.highlightTree(language, text);
}

/** The id of the page's one list of language suggestions. */
export const LANGUAGE_LIST_ID = "quelnor-code-languages";

/** The page's list of language suggestions, created on first use. */
export function languageDatalist(doc: Document = document): HTMLDataListElement {
  const existing = doc.getElementById(LANGUAGE_LIST_ID);
  if (existing instanceof HTMLDataListElement) return existing;
  const list = doc.createElement("datalist");
  list.id = LANGUAGE_LIST_ID;
  for (const name of languageList()) {
    const option = doc.createElement("option");
    option.value = name;
    list.append(option);
  }
  doc.body.append(list);
  return list;
}
