// CommonMark's examples, a test corpus (the package ships no types).
declare module "commonmark-spec" {
  const examples: { tests: { markdown: string; html: string; section: string; number: number }[] };
  export default examples;
}
