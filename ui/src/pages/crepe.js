// The rich Markdown editor of the page editor: Milkdown's Crepe with its default features (code blocks
// on CodeMirror with their language modes loaded as a block asks for them, tables, KaTeX math, the
// toolbar, slash menu and block handle). Loaded on demand, so the page starts without it.
import { Crepe } from '@milkdown/crepe';

// Creates the editor in `root` with the Markdown; `onUpdate(markdown, previous)` hears every change.
export async function createRichEditor(root, markdown, onUpdate) {
  const crepe = new Crepe({ root, defaultValue: markdown });
  crepe.on((listener) => {
    listener.markdownUpdated((_ctx, next, previous) => onUpdate(next, previous));
  });
  await crepe.create();
  return crepe;
}
