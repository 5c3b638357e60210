// Bundles the page into one folder: index.html, hashed scripts, styles, fonts and images.
//   node build.mjs --outdir DIR                 once, for the program's embedded assets
//   node build.mjs --outdir DIR --serve URL     a development server at URL (http://host:port/):
//                                               rebuilt on every change of the sources, and the
//                                               open page reloads itself after each rebuild
import * as esbuild from 'esbuild';
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { mkdirSync, readFileSync, rmSync, writeFileSync, cpSync, existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const option = (name) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
};
const outdir = resolve(option('--outdir') ?? join(here, 'dist'));
const serve = option('--serve');

rmSync(outdir, { recursive: true, force: true });
mkdirSync(join(outdir, 'assets'), { recursive: true });

const adFont = join(here, 'node_modules/@fontsource/instrument-sans/files/instrument-sans-latin-400-normal.woff2');

// esbuild's own change events: the served page reloads once a rebuild is written.
const LIVE_RELOAD = `<script>new EventSource('/esbuild').addEventListener('change', () => location.reload());</script>`;

// Each screen's stylesheet is an entry of its own, loaded with the screen's code (spine/lazy.js); they
// keep the cascade order they had in one sheet.
const SCREEN_STYLES = [
  'files',
  'agents',
  'connections',
  'chat',
  'pages',
  'runbooks',
  'tasks',
  'tidelist',
  'themes',
  'settings',
  'quick',
  'mcp',
  'texting',
  'stash',
  'projects',
  'computer',
  'mailboxes',
];

const served = (file) => '/assets/' + file.split('/').pop();

function writeIndex(metafile) {
  let script = '',
    style = '',
    floor = [];
  const screenStyles = new Map();
  for (const [file, meta] of Object.entries(metafile.outputs)) {
    // Chunks loaded on demand carry an entry point of their own: only the page's own is the script.
    if (meta.entryPoint?.endsWith('src/main.js') && file.endsWith('.js')) {
      script = served(file);
      floor = meta.imports.filter((i) => i.kind === 'import-statement' && !i.external).map((i) => served(i.path));
    }
    if (meta.entryPoint === undefined && file.endsWith('.css') && file.includes('index-')) style = served(file);
    const screen = /src\/(\w+)\/\1\.css$/.exec(meta.entryPoint ?? '')?.[1];
    if (screen && file.endsWith('.css')) screenStyles.set(screen, served(file));
  }
  for (const [file] of Object.entries(metafile.outputs)) {
    if (!style && file.endsWith('.css')) style = served(file);
  }
  const styles = SCREEN_STYLES.filter((s) => screenStyles.has(s)).map((s) => [s, screenStyles.get(s)]);
  // The floor's chunks are asked for with the page's module, not once it has arrived and been read:
  // each as a module script of its own, which the module's imports then find already fetched. A
  // modulepreload link would do it over HTTP, but over the app's scheme the web view asks for a
  // preloaded chunk again when the module imports it (some 20 ms of the start).
  const preloads = floor.map((c) => `<script type="module" src="${c}"></script>`).join('\n  ');
  const head = `<script type="application/json" id="nv-screen-styles">${JSON.stringify(styles)}</script>`;
  let html = readFileSync(join(here, 'index.html'), 'utf8');
  html = html
    .replace('%SCRIPT%', script)
    .replace('<!--%PRELOADS%-->', preloads)
    .replace('%STYLE%', style)
    .replace('</head>', `  ${head}\n</head>`);
  if (serve) html = html.replace('</head>', `${LIVE_RELOAD}\n</head>`);
  writeFileSync(join(outdir, 'index.html'), html);
  return html;
}

// esbuild puts a module shared by several chunks into a chunk per set of chunks that share it: the
// floor would come in dozens of pieces, one per set of screens that use a part of it. Every screen's
// chunk reaches the whole floor as the page's entry does, so the floor is one chunk.
const oneFloor = {
  name: 'one-floor',
  setup(build) {
    build.onLoad({ filter: /[\\/]src[\\/]\w+[\\/]index\.js$/ }, async (args) => ({
      contents: `import '../spine/app.js';\nimport '../spine/wiring.js';\nimport '../doors.js';\n${await readFile(args.path, 'utf8')}`,
      loader: 'js',
      resolveDir: dirname(args.path),
    }));
  },
};

const options = {
  entryPoints: [
    { in: join(here, 'src/main.js'), out: 'index' },
    ...SCREEN_STYLES.map((s) => ({ in: join(here, `src/${s}/${s}.css`), out: `style-${s}` })),
  ],
  bundle: true,
  format: 'esm',
  splitting: true,
  minify: !serve,
  sourcemap: serve ? 'linked' : false,
  target: ['safari16'],
  outdir: join(outdir, 'assets'),
  entryNames: '[name]-[hash]',
  chunkNames: '[name]-[hash]',
  assetNames: '[name]-[hash]',
  loader: { '.woff': 'file', '.woff2': 'file', '.ttf': 'file', '.png': 'file', '.svg': 'file' },
  // One object: a second `define` key would replace the first.
  define: {
    // The sponsored card's frame cannot reach the page's fonts: it gets the bundled one as a data address.
    __NV_AD_FONT__: JSON.stringify(`data:font/woff2;base64,${readFileSync(adFont).toString('base64')}`),
    // The editor's toolbars run on Vue's runtime, which reads these at build time.
    'process.env.NODE_ENV': serve ? '"development"' : '"production"',
    __VUE_OPTIONS_API__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
  },
  metafile: true,
  logLevel: 'warning',
  plugins: [oneFloor],
};

if (existsSync(join(here, 'public'))) cpSync(join(here, 'public'), outdir, { recursive: true });

if (serve) {
  const at = new URL(serve);
  const ctx = await esbuild.context({
    ...options,
    plugins: [
      oneFloor,
      {
        name: 'index',
        setup(build) {
          build.onEnd((result) => {
            if (result.metafile) writeIndex(result.metafile);
          });
        },
      },
    ],
  });
  await ctx.watch();
  await ctx.serve({ host: at.hostname.replace(/^\[(.*)\]$/, '$1'), port: Number(at.port || 80), servedir: outdir });
  console.log(`page served from source at ${at.origin}/ (rebuilt on every change)`);
} else {
  const result = await esbuild.build(options);
  const html = writeIndex(result.metafile);
  const digest = createHash('sha256').update(html).digest('hex').slice(0, 8);
  console.log(`page bundled into ${outdir} (${digest})`);
}
