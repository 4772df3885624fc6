// The document model as Milkdown plugins: the node and mark types of
// schema.ts and the editing rules, for the WYSIWYG editor. Documents are read
// by parseMarkdown (not by Milkdown's own parser) and handed to the editor.

import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import type { MarkSchema, NodeSchema } from "@milkdown/kit/transformer";
import { schemaCtx } from "@milkdown/kit/core";
import { $markSchema, $nodeSchema, $prose } from "@milkdown/kit/utils";
import { markSpecs, nodeSpecs } from "./schema";
import { alignReset, frontmatterGuard, highlightInput } from "./editorRules";

export const documentSchemaPlugins: MilkdownPlugin[] = [
  ...[...nodeSpecs].map(([id, spec]) => $nodeSchema(id, () => spec as unknown as NodeSchema)),
  ...[...markSpecs].map(([id, spec]) => $markSchema(id, () => spec as unknown as MarkSchema)),
].flat();

export const documentRulePlugins: MilkdownPlugin[] = [
  $prose((ctx) => highlightInput(ctx.get(schemaCtx))),
  $prose(() => alignReset()),
  $prose((ctx) => frontmatterGuard(ctx.get(schemaCtx))),
];

export const documentModel: MilkdownPlugin[] = [...documentSchemaPlugins, ...documentRulePlugins];
