// Bundles the editor page: node build.mjs <node_modules folder> <output folder>.
// The page's HTML files are copied beside the bundle; nothing is fetched.
import { copyFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [modules, out] = process.argv.slice(2).map((p) => path.resolve(p));
if (!modules || !out) {
  console.error('usage: node build.mjs <node_modules> <output folder>');
  process.exit(2);
}
const esbuild = await import(pathToFileURL(path.join(modules, 'esbuild', 'lib', 'main.js')).href);
mkdirSync(out, { recursive: true });
await esbuild.build({
  entryPoints: [path.join(here, 'src', 'editor.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'chrome100',
  nodePaths: [modules],
  outfile: path.join(out, 'editor.js'),
  logLevel: 'warning',
});
for (const page of ['viewer.html', 'editor.html', 'toml.html', 'editor.css'])
  copyFileSync(path.join(here, 'src', page), path.join(out, page));
