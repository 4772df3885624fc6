// The chemistry extension registers its macros with KaTeX when loaded; it exports nothing.
declare module "katex/contrib/mhchem";
