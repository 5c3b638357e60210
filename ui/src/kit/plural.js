// A count with its noun: "1 file", "3 files"; the plural form defaults to the noun with an "s".
export function plural(n, one, many = `${one}s`) {
  return `${n} ${n === 1 ? one : many}`;
}
