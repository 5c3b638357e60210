// The page's source files, for tests that read the code itself (imports, interface calls).
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

export const SRC = new URL('../src/', import.meta.url).pathname;

export function sources(dir = SRC) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return name.endsWith('.js') ? [path] : [];
  });
}
