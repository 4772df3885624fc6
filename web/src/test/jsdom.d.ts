// The part of jsdom's API the page tests use (jsdom ships no type declarations).
declare module "jsdom" {
  type DomWindow = Window & typeof globalThis;
  export class JSDOM {
    constructor(
      html: string,
      options?: { url?: string; runScripts?: "dangerously" | "outside-only"; beforeParse?: (window: DomWindow) => void },
    );
    readonly window: DomWindow;
  }
}
