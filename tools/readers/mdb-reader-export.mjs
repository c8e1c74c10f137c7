// Prints the rows of a table of a real database file as the npm package
// mdb-reader reads them, for the tests to compare with the other readers.
// Usage: node mdb-reader-export.mjs FILE TABLE [PASSWORD]
// First line: the columns as NAME:TYPE (mdb-reader's type names); then a line
// a row. Fields are separated by tabs; NULL is \N; a backslash, tab, line feed
// and carriage return in a value are written \\, \t, \n and \r. Values: text
// as is, numbers in JavaScript's shortest form, Yes/No as true/false, dates
// as YYYY-MM-DD HH:MM:SS[.mmm] (the stored time of day, no time zone), binary
// as upper-case hex; a value mdb-reader gives in another form (attachments)
// as its JSON.
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const [file, tableName, password] = process.argv.slice(2);
if (!file || !tableName) {
  process.stderr.write("usage: node mdb-reader-export.mjs FILE TABLE [PASSWORD]\n");
  process.exit(2);
}
const reader = new MDBReader(readFileSync(file), password ? { password } : undefined);
const table = reader.getTable(tableName);
const columns = table.getColumns();

const two = (n) => String(n).padStart(2, "0");
function text(v) {
  if (v === null || v === undefined) return "\\N";
  let s;
  if (Buffer.isBuffer(v)) s = v.toString("hex").toUpperCase();
  else if (v instanceof Date) {
    s = `${String(v.getUTCFullYear()).padStart(4, "0")}-${two(v.getUTCMonth() + 1)}-${two(v.getUTCDate())} ` +
        `${two(v.getUTCHours())}:${two(v.getUTCMinutes())}:${two(v.getUTCSeconds())}`;
    if (v.getUTCMilliseconds()) s += "." + String(v.getUTCMilliseconds()).padStart(3, "0");
  } else if (typeof v === "string") s = v;
  else if (typeof v === "number" || typeof v === "bigint" || typeof v === "boolean") s = String(v);
  else s = JSON.stringify(v);
  return s.replace(/[\\\t\n\r]/g, (c) => ({ "\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r" })[c]);
}

const out = [columns.map((c) => `${c.name}:${c.type}`).join("\t")];
for (const row of table.getData()) out.push(columns.map((c) => text(row[c.name])).join("\t"));
process.stdout.write(out.join("\n") + "\n");
