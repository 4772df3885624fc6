// Two editing libraries remember, in a module-wide variable, the last editor
// state they worked on: the undo history the plugin list of the state it last
// recorded a change in, the view the state of its last test whether the caret
// sits at the end of a text block (arrow keys ask). Either keeps a closed
// editor alive (its plugins reach the editor, its state the whole document)
// until some other editor happens to replace it. A tiny state of our own,
// given to both, takes its place.

import { Schema } from "@milkdown/kit/prose/model";
import { EditorState } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { history } from "@milkdown/kit/prose/history";

const schema = new Schema({ nodes: { doc: { content: "line*" }, line: { content: "text*" }, text: {} } });
/** An empty document: no text block, so the end-of-block test answers without looking at the view. */
const empty = EditorState.create({ schema, plugins: [history()] });

/** Makes the libraries forget the state of `view`'s editor; call while the view is still alive. */
export function releaseLibraryCaches(view: EditorView): void {
  // A change the history records makes it look at the state's plugins.
  empty.apply(empty.tr.insert(0, schema.node("line")));
  view.endOfTextblock("left", empty);
}
