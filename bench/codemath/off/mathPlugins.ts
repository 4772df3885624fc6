// The "off" bundle's math plugins: no math views (formulas are drawn by the
// schema as their source); the typing rules stay as shipped. The names are
// those of web/src/editor/math/mathPlugins.ts (build.mjs checks them).

import type { MilkdownPlugin } from '@milkdown/kit/ctx';

export { editingMarkerPlugins, inlineMathKeyPlugins, mathInputPlugins } from '../../../web/src/editor/math/mathPlugins';

export const mathViewPlugins = (): MilkdownPlugin[] => [];
