// Which file a wiki link [[target]] names, asked of the native side.
import { invoke } from "./bridge";
import { normalised } from "./ipcError";

export const wikiService = {
  /**
   * The path of the file `target` names, or null. `docPath` is the document
   * holding the link and `root` the folder the tree shows (null when none); a
   * root that is not the native side's open folder is ignored there. Answers
   * begin with `root` as given, or with the document's folder for a document
   * outside it.
   */
  resolve: (docPath: string | null, root: string | null, target: string): Promise<string | null> =>
    normalised(invoke("resolve_wiki_link", { docPath, root, target })),
};

export type WikiService = typeof wikiService;
