// How wide the AI panel may open beside the sidebar and the editor. The
// editor keeps 360 px; a panel narrower than 280 px is not worth showing.

export const AI_PANEL_MIN = 280;
export const AI_PANEL_MAX = 640;
/** The editor's share of the window the panel never takes. */
export const EDITOR_KEEP = 360;
/** The sidebar never reserves more than the window leaves beyond this. */
const SIDEBAR_LEAVES = 320;

export interface AiPanelRoom {
  windowWidth: number;
  sidebarVisible: boolean;
  sidebarWidth: number;
  /** The width the user last gave the panel. */
  storedWidth: number;
}

/** The panel's width for opening, or null when the window is too narrow for it. */
export function aiPanelWidth({ windowWidth, sidebarVisible, sidebarWidth, storedWidth }: AiPanelRoom): number | null {
  const reserved = sidebarVisible ? Math.max(0, Math.min(sidebarWidth, windowWidth - SIDEBAR_LEAVES)) : 0;
  const room = windowWidth - reserved - EDITOR_KEEP;
  if (room < AI_PANEL_MIN) return null;
  return Math.min(Math.min(AI_PANEL_MAX, Math.max(AI_PANEL_MIN, storedWidth)), room);
}
