// Bundles the page into one folder: index.html, hashed scripts, styles, fonts and images.
//   node build.mjs --outdir DIR                 once, for the program's embedded assets
//   node build.mjs --outdir DIR --serve URL     a development server at URL (http://host:port/):
//                                               rebuilt on every change of the sources, and the
//                                               open page reloads itself after each rebuild
import * as esbuild from 'esbuild';
import { createHash } from 'node:crypto';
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

function writeIndex(metafile) {
  let script = '',
    style = '';
  for (const [file, meta] of Object.entries(metafile.outputs)) {
    // Chunks loaded on demand carry an entry point of their own: only the page's own is the script.
    if (meta.entryPoint?.endsWith('src/main.js') && file.endsWith('.js')) script = '/assets/' + file.split('/').pop();
    if (meta.entryPoint === undefined && file.endsWith('.css') && file.includes('index-'))
      style = '/assets/' + file.split('/').pop();
  }
  for (const [file] of Object.entries(metafile.outputs)) {
    if (!style && file.endsWith('.css')) style = '/assets/' + file.split('/').pop();
  }
  let html = readFileSync(join(here, 'index.html'), 'utf8');
  html = html.replace('%SCRIPT%', script).replace('%STYLE%', style);
  if (serve) html = html.replace('</head>', `${LIVE_RELOAD}\n</head>`);
  writeFileSync(join(outdir, 'index.html'), html);
  return html;
}

const options = {
  entryPoints: [join(here, 'src/main.js')],
  bundle: true,
  format: 'esm',
  splitting: true,
  minify: !serve,
  sourcemap: serve ? 'linked' : false,
  target: ['safari16'],
  outdir: join(outdir, 'assets'),
  entryNames: 'index-[hash]',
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
};

if (existsSync(join(here, 'public'))) cpSync(join(here, 'public'), outdir, { recursive: true });

if (serve) {
  const at = new URL(serve);
  const ctx = await esbuild.context({
    ...options,
    plugins: [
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
