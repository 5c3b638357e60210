// Bundles the page into one folder: index.html, hashed scripts, styles, fonts and images.
import * as esbuild from 'esbuild';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, writeFileSync, cpSync, existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const argIndex = process.argv.indexOf('--outdir');
const outdir = resolve(argIndex > 0 ? process.argv[argIndex + 1] : join(here, 'dist'));

rmSync(outdir, { recursive: true, force: true });
mkdirSync(join(outdir, 'assets'), { recursive: true });

const adFont = join(here, 'node_modules/@fontsource/instrument-sans/files/instrument-sans-latin-400-normal.woff2');

const result = await esbuild.build({
  entryPoints: [join(here, 'src/main.js')],
  bundle: true,
  format: 'esm',
  splitting: true,
  minify: true,
  sourcemap: false,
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
    'process.env.NODE_ENV': '"production"',
    __VUE_OPTIONS_API__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
  },
  metafile: true,
  logLevel: 'warning',
});

let script = '', style = '';
for (const [file, meta] of Object.entries(result.metafile.outputs)) {
  // Chunks loaded on demand carry an entry point of their own: only the page's own is the script.
  if (meta.entryPoint?.endsWith('src/main.js') && file.endsWith('.js')) script = '/assets/' + file.split('/').pop();
  if (meta.entryPoint === undefined && file.endsWith('.css') && file.includes('index-')) style = '/assets/' + file.split('/').pop();
}
for (const [file] of Object.entries(result.metafile.outputs)) {
  if (!style && file.endsWith('.css')) style = '/assets/' + file.split('/').pop();
}

let html = readFileSync(join(here, 'index.html'), 'utf8');
html = html.replace('%SCRIPT%', script).replace('%STYLE%', style);
writeFileSync(join(outdir, 'index.html'), html);

if (existsSync(join(here, 'public'))) cpSync(join(here, 'public'), outdir, { recursive: true });

const digest = createHash('sha256').update(html).digest('hex').slice(0, 8);
console.log(`page bundled into ${outdir} (${digest})`);
