// Every key family kept in a file of its own. Add a family's import here.
import type { Family } from "./define";
import { aiPanel } from "./aiPanel";
import { app } from "./app";
import { assets } from "./assets";
import { code } from "./code";
import { color } from "./color";
import { ctx } from "./ctx";
import { defaultApp } from "./defaultApp";
import { format } from "./format";
import { documents } from "./documents";
import { editor } from "./editor";
import { extensions } from "./extensions";
import { live } from "./live";
import { math } from "./math";
import { mermaid } from "./mermaid";
import { menu } from "./menu";
import { modeHint } from "./modeHint";
import { search } from "./search";
import { sidebar } from "./sidebar";
import { skin } from "./skin";
import { slash } from "./slash";
import { tables } from "./tables";
import { tabs } from "./tabs";
import { toast } from "./toast";
import { toolbar } from "./toolbar";
import { view } from "./view";
import { viewer } from "./viewer";
import { welcome } from "./welcome";
import { wordCount } from "./wordCount";

export const families = [
  documents,
  toast,
  viewer,
  ctx,
  live,
  app,
  menu,
  tabs,
  toolbar,
  color,
  aiPanel,
  format,
  slash,
  wordCount,
  modeHint,
  sidebar,
  search,
  assets,
  editor,
  tables,
  code,
  math,
  mermaid,
  extensions,
  view,
  skin,
  welcome,
  defaultApp,
] as const satisfies readonly Family<string>[];

type Keys<F> = F extends Family<infer K> ? K : never;
export type FamilyKey = Keys<(typeof families)[number]>;
