// Whether the skin panel is showing. View → Appearance → Themes… opens it.
import { createStore, type StoreApi } from "zustand/vanilla";

export interface SkinPanelState {
  open: boolean;
}

export const skinPanelStore: StoreApi<SkinPanelState> = createStore<SkinPanelState>()(() => ({ open: false }));

export function openSkinPanel(): void {
  if (!skinPanelStore.getState().open) skinPanelStore.setState({ open: true });
}
