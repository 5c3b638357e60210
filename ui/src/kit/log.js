// Console lines of the page: every line starts with "[QM] "; callers never pass tokens or sign-in queries.
export function createLog(con) {
  const line =
    (fn) =>
    (text, ...rest) => {
      try {
        con?.[fn]?.(`[QM] ${text}`, ...rest);
      } catch {
        // A console that throws must not break the page.
      }
    };
  return { info: line('log'), warn: line('warn'), error: line('error') };
}
