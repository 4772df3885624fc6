// The build's TypeScript 7 has no compiler API: the sources are parsed with the lint's TypeScript 6.
import ts from "quelnor-lint/node_modules/typescript";
import { describe, expect, it } from "vitest";
import { allDictionaries } from "./dictionaries";
import errorCodes from "./error-codes.json";
import { LANGUAGES, type DictValue } from "./types";

// The type of `translate` catches a missing key only where the key is a
// literal typed as a dictionary key. Keys also travel as plain strings, behind
// casts, and built from a family prefix and a fixed list: this reads the
// shipped sources and checks every key they can ask for, in every language.

const sources = import.meta.glob<string>(
  ["../**/*.{ts,tsx}", "!../**/*.test.{ts,tsx}", "!../**/*.d.ts", "!../test/**", "!./dict/**", "!./families/**"],
  {
    query: "?raw",
    import: "default",
    eager: true,
  },
);

// The key families of the interface's texts. A literal such as "file.md" or
// "quelnor.view" (a storage key) has the shape of a key too; only a literal
// whose first component names one of these is taken for one.
const FAMILIES = new Set([
  ...Object.keys(allDictionaries.en).map((k) => k.split(".")[0]),
  ...["list", "app", "crash", "openFiles", "toast", "doc", "menu", "skin", "skinPanel", "welcome", "feedback", "find", "view", "wordCount"],
  ...[
    "defaultApp",
    "update",
    "viewer",
    "tabs",
    "sidebar",
    "folderSearch",
    "tree",
    "toolbar",
    "modeHint",
    "color",
    "ctx",
    "table",
    "editor",
  ],
  ...["dialog", "recent", "file", "save", "live", "assets", "export", "wechat", "slash", "print", "ai", "docx", "webArticle", "error"],
  ...["aiPanel", "onboard", "aiModels", "common"],
]);

const KEY_SHAPE = /^([a-z][A-Za-z0-9]*)\.[A-Za-z0-9_.-]+$/;
const isKey = (text: string) => FAMILIES.has(KEY_SHAPE.exec(text)?.[1] ?? "");

/** Keys built at run time from something other than a list in the code itself. */
const RUNTIME_LISTS: Readonly<Record<string, readonly string[]>> = {
  // errorKey looks a native code up and falls back to the code itself.
  "error.*": errorCodes.map((code) => `error.${code}`),
};

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
const placeholders = (value: DictValue | undefined): string[] => {
  if (value === undefined) return [];
  const texts = typeof value === "string" ? [value] : [value.one, value.other];
  return [...new Set(texts.flatMap((t) => [...t.matchAll(PLACEHOLDER)].map((m) => m[1] ?? "")))].sort();
};

interface Use {
  readonly key: string;
  readonly where: string;
}

interface Scan {
  readonly keys: Use[];
  /** Keys built from a prefix whose parts no fixed list gives. */
  readonly unresolved: string[];
  /** Direct translate calls: the key, and the parameter names given (null when not known, e.g. a spread). */
  readonly calls: { readonly key: string; readonly params: readonly string[] | null; readonly where: string }[];
}

function literalText(node: ts.Node): string | undefined {
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return node.text;
  if (ts.isNumericLiteral(node)) return node.text;
  return undefined;
}

function unwrap(node: ts.Expression): ts.Expression {
  let n = node;
  while (ts.isAsExpression(n) || ts.isParenthesizedExpression(n) || ts.isSatisfiesExpression(n)) n = n.expression;
  return n;
}

/** The literal elements of `const name = [...]` at the top of the file, or undefined. */
function constList(file: ts.SourceFile, name: string): string[] | undefined {
  for (const statement of file.statements) {
    if (!ts.isVariableStatement(statement)) continue;
    for (const decl of statement.declarationList.declarations) {
      if (!ts.isIdentifier(decl.name) || decl.name.text !== name || !decl.initializer) continue;
      const init = unwrap(decl.initializer);
      if (!ts.isArrayLiteralExpression(init)) return undefined;
      const values = init.elements.map(literalText);
      return values.every((v) => v !== undefined) ? (values as string[]) : undefined;
    }
  }
  return undefined;
}

/** The name a function is called by: a declaration's name or the constant it is assigned to. */
function functionName(fn: ts.SignatureDeclaration): string | undefined {
  if (ts.isFunctionDeclaration(fn)) return fn.name?.text;
  const parent = fn.parent;
  if (parent && ts.isVariableDeclaration(parent) && ts.isIdentifier(parent.name)) return parent.name.text;
  return undefined;
}

/**
 * The values an identifier takes when it is the parameter of a callback of
 * `LIST.map(...)` (or forEach, flatMap) over a literal list, or of a local
 * function called only with literals. Undefined when the values are not fixed.
 */
function fixedValues(file: ts.SourceFile, at: ts.Node, name: string): string[] | undefined {
  for (let n: ts.Node | undefined = at; n; n = n.parent) {
    if (!ts.isArrowFunction(n) && !ts.isFunctionExpression(n) && !ts.isFunctionDeclaration(n)) continue;
    const index = n.parameters.findIndex((p) => ts.isIdentifier(p.name) && p.name.text === name);
    if (index < 0) continue;
    const call = n.parent;
    if (call && ts.isCallExpression(call) && call.arguments[0] === n && index === 0) {
      const callee = call.expression;
      if (ts.isPropertyAccessExpression(callee) && ["map", "flatMap", "forEach"].includes(callee.name.text)) {
        const list = unwrap(callee.expression);
        if (ts.isIdentifier(list)) return constList(file, list.text);
        if (ts.isArrayLiteralExpression(list)) {
          const values = list.elements.map(literalText);
          return values.every((v) => v !== undefined) ? (values as string[]) : undefined;
        }
      }
      return undefined;
    }
    const fnName = functionName(n);
    if (fnName === undefined) return undefined;
    const values: string[] = [];
    let complete = true;
    const visit = (node: ts.Node) => {
      if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === fnName) {
        const arg = node.arguments[index];
        const text = arg === undefined ? undefined : literalText(arg);
        if (text === undefined) complete = false;
        else values.push(text);
      }
      ts.forEachChild(node, visit);
    };
    visit(file);
    return complete && values.length > 0 ? values : undefined;
  }
  return undefined;
}

/** The keys a key-built-from-parts can be: the head, each part's values, the tail. */
function expand(file: ts.SourceFile, parts: readonly (string | ts.Expression)[]): string[] | undefined {
  let keys = [""];
  for (const part of parts) {
    let values: string[] | undefined;
    if (typeof part === "string") values = [part];
    else {
      const expr = unwrap(part);
      values =
        literalText(expr) !== undefined
          ? [literalText(expr) as string]
          : ts.isIdentifier(expr)
            ? fixedValues(file, expr, expr.text)
            : undefined;
    }
    if (values === undefined) return undefined;
    keys = keys.flatMap((k) => values.map((v) => k + v));
  }
  return keys;
}

/** The parts of `"a." + x + ".b"`, flattened; undefined unless it is a chain of +. */
function concatParts(node: ts.Expression): (string | ts.Expression)[] {
  const n = unwrap(node);
  if (ts.isBinaryExpression(n) && n.operatorToken.kind === ts.SyntaxKind.PlusToken)
    return [...concatParts(n.left), ...concatParts(n.right)];
  const text = literalText(n);
  return [text ?? n];
}

function scan(path: string, text: string): Scan {
  const file = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, path.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const result: Scan = { keys: [], unresolved: [], calls: [] };
  const where = (node: ts.Node) => `${path.replace(/^\.\.\//, "")}:${file.getLineAndCharacterOfPosition(node.getStart()).line + 1}`;

  const built = (node: ts.Node, parts: readonly (string | ts.Expression)[]) => {
    const pattern = parts.map((p) => (typeof p === "string" ? p : "*")).join("");
    const keys = expand(file, parts) ?? RUNTIME_LISTS[pattern];
    if (keys === undefined) result.unresolved.push(`${where(node)} ${pattern}`);
    else for (const key of keys) result.keys.push({ key, where: where(node) });
  };

  const keyChoices = (node: ts.Expression): string[] | undefined => {
    const n = unwrap(node);
    const text = literalText(n);
    if (text !== undefined) return isKey(text) ? [text] : undefined;
    if (ts.isConditionalExpression(n)) {
      const a = keyChoices(n.whenTrue);
      const b = keyChoices(n.whenFalse);
      return a && b ? [...a, ...b] : undefined;
    }
    return undefined;
  };

  const visit = (node: ts.Node) => {
    const text = ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node) ? node.text : undefined;
    // Module specifiers are paths, not keys.
    if (text !== undefined && isKey(text) && !ts.isImportDeclaration(node.parent) && !ts.isExportDeclaration(node.parent)) {
      result.keys.push({ key: text, where: where(node) });
    }
    if (ts.isTemplateExpression(node) && isKey(`${node.head.text}x`)) {
      const parts: (string | ts.Expression)[] = [node.head.text];
      for (const span of node.templateSpans) parts.push(span.expression, span.literal.text);
      built(node, parts);
    }
    if (ts.isBinaryExpression(node) && node.operatorToken.kind === ts.SyntaxKind.PlusToken && !ts.isBinaryExpression(node.parent)) {
      const parts = concatParts(node);
      const head = parts[0];
      if (typeof head === "string" && isKey(`${head}x`) && parts.some((p) => typeof p !== "string")) built(node, parts);
    }
    if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && ["translate", "requestToast"].includes(node.expression.text)) {
      const [keyArg, paramsArg] = node.arguments;
      const keys = keyArg === undefined ? undefined : keyChoices(keyArg);
      let params: string[] | null = [];
      if (paramsArg !== undefined) {
        const obj = unwrap(paramsArg);
        params =
          ts.isObjectLiteralExpression(obj) && obj.properties.every((p) => !ts.isSpreadAssignment(p))
            ? obj.properties.map((p) => p.name?.getText(file) ?? "")
            : null;
      }
      for (const key of keys ?? []) result.calls.push({ key, params, where: where(node) });
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return result;
}

describe("the source reader", () => {
  const read = (code: string) => scan("fixture.ts", code);

  it.each([
    ["a literal anywhere", `const t = { a: "menu.saveAs" };`, ["menu.saveAs"]],
    ["a key over a constant list", `const L = ["a", "b"] as const;\nL.map((x) => translate(\`ctx.\${x}\`));`, ["ctx.a", "ctx.b"]],
    [
      "a key over a function called with literals",
      `function e(id: string) { return "slash." + id; }\ne("h1"); e("hr");`,
      ["slash.h1", "slash.hr"],
    ],
    ["not a storage key or a file name", `const k = "quelnor.view"; const f = "notes.md"; import x from "./menu.css";`, []],
  ])("finds %s", (_name, code, keys) => {
    expect(read(code).keys.map((u) => u.key)).toEqual(keys);
  });

  it("reports a key built from a value it can't list", () => {
    expect(read(`export const f = (name: string) => translate(\`toolbar.\${name}\`);`).unresolved).toEqual(["fixture.ts:1 toolbar.*"]);
  });

  it("takes the parameters of a direct call, or none it can't see", () => {
    const calls = read(
      `translate("a.b" as never, { name, count: 2 }); translate(ok ? "find.x" : "find.y"); translate("find.z", { ...p });`,
    ).calls;
    expect(calls.map((c) => [c.key, c.params])).toEqual([
      ["find.x", []],
      ["find.y", []],
      ["find.z", null],
    ]);
  });
});

const scans = Object.entries(sources).map(([path, text]) => scan(path, text));
const uses = scans.flatMap((s) => s.keys);
const usedKeys = [...new Set(uses.map((u) => u.key))].sort();
const firstUse = (key: string) => uses.find((u) => u.key === key)?.where ?? "";

it("reads the shipped sources and finds the keys they use", () => {
  expect(Object.keys(sources).length).toBeGreaterThan(100);
  // Literal keys, keys from fixed lists and keys of native codes are all found.
  expect(usedKeys).toEqual(
    expect.arrayContaining(["menu.saveAs", "toolbar.callout.tip", "slash.keys.table", "aiPanel.quick.polish", "error.disk-changed"]),
  );
});

it("builds every key from parts only over lists it can read", () => {
  // A key put together from a prefix and a value that is not a fixed list can't be checked: make it a list, or name its values in RUNTIME_LISTS.
  expect(scans.flatMap((s) => s.unresolved)).toEqual([]);
});

describe.each(LANGUAGES.map((l) => [l]))("the %s dictionary", (language) => {
  it("holds every key the sources use", () => {
    const missing = usedKeys.filter((key) => !Object.hasOwn(allDictionaries[language], key)).map((key) => `${key} (${firstUse(key)})`);
    expect(missing).toEqual([]);
  });

  it("gives every used key the placeholders English gives it", () => {
    const differing = usedKeys
      .filter((key) => placeholders(allDictionaries[language][key]).join() !== placeholders(allDictionaries.en[key]).join())
      .map((key) => `${key}: ${placeholders(allDictionaries[language][key]).join()} vs ${placeholders(allDictionaries.en[key]).join()}`);
    expect(differing).toEqual([]);
  });
});

it("passes every placeholder a text has where the sources translate it directly", () => {
  // A placeholder without its parameter stays visible as "{name}".
  const calls = scans.flatMap((s) => s.calls).filter((c) => c.params !== null);
  const lacking = calls.flatMap((call) =>
    LANGUAGES.flatMap((language) => {
      const missing = placeholders(allDictionaries[language][call.key]).filter((name) => !call.params?.includes(name));
      return missing.length > 0 ? [`${call.where} ${call.key} (${language}): ${missing.join(", ")}`] : [];
    }),
  );
  expect([...new Set(lacking)]).toEqual([]);
});
