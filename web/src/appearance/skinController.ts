// The skin the user chose (View → Appearance, or the skin panel), kept in
// local storage and shown as the root's data-skin; the style sheets colour
// the whole interface from it. The page's inline script already marks the
// non-default skins before the first paint; `start` sets the attribute for
// every skin, "ink" included.
import { createStore, type StoreApi } from "zustand/vanilla";
import { DEFAULT_SKIN, isSkin, type Skin } from "./skins";
import { pageStorage } from "../ipc/pageStorage";

export const SKIN_KEY = "quelnor.skin";

export interface SkinState {
  skin: Skin;
}

export interface SkinController {
  store: StoreApi<SkinState>;
  /** Shows the stored skin on the root. */
  start(): void;
  /** Stores and shows `skin`; anything but the three skins is ignored. */
  set(skin: unknown): void;
}

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

export interface SkinDeps {
  /** The page's local storage by default; null when there is none. */
  storage?: Storage | null;
  root?: HTMLElement;
}

export function createSkinController(deps: SkinDeps = {}): SkinController {
  const storage = deps.storage === undefined ? pageStorage() : deps.storage;
  const root = deps.root ?? document.documentElement;

  const read = (): Skin => {
    try {
      const value = storage?.getItem(SKIN_KEY);
      return isSkin(value) ? value : DEFAULT_SKIN;
    } catch {
      return DEFAULT_SKIN;
    }
  };

  const store = createStore<SkinState>()(() => ({ skin: read() }));

  const show = (skin: Skin) => {
    if (root.dataset.skin !== skin) root.dataset.skin = skin;
  };

  return {
    store,
    start() {
      show(store.getState().skin);
    },
    set(skin) {
      if (!isSkin(skin)) return;
      try {
        storage?.setItem(SKIN_KEY, skin);
      } catch {
        // Not kept past this launch; the choice still shows now.
      }
      if (store.getState().skin !== skin) store.setState({ skin });
      show(skin);
    },
  };
}

/** The page's one skin controller; the boot script starts it. */
export const skinController: SkinController = createSkinController();
