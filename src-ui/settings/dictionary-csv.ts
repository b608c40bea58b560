// The dictionary's CSV files: the reader, the whole-file check of an import before anything is saved, and the
// export. Terms reach the file from imported CSV and from suggestions found in transcripts, so a cell that a
// spreadsheet would run as a formula is written with a leading "'", which the import removes again.
export const DICTIONARY_CATEGORIES = ["person", "organization", "product_service", "domain_term", "other"] as const;
export type DictionaryCategory = (typeof DICTIONARY_CATEGORIES)[number];

export type DictionaryTermValues = {
  canonical: string;
  reading: string;
  aliases: string[];
  misrecognitions: string[];
  category: DictionaryCategory;
  approved: boolean;
  priority: number;
};

export type ExportedTerm = {
  canonical: string;
  reading: string;
  category?: string;
  priority?: number;
  approved: boolean;
  aliases: readonly string[];
  misrecognitions: readonly string[];
  updated_at?: string;
};

export const CSV_TEXTS = {
  unclosedQuote: "引用符が閉じられていません。",
  tooFew: "見出しと1件以上の用語が必要です。",
  tooMany: "一度に読み込める用語は200件までです。",
  columnsMissing: "「正式表記」と「読み」の列が必要です。",
} as const;

export const ALTERNATIVE_LIMIT = 32;
const ALTERNATIVE_LENGTH = 256;
const TERM_LIMIT = 200;

export class DictionaryCsvError extends Error {
  override readonly name = "DictionaryCsvError";
}

// A cell a spreadsheet would evaluate: it begins with a formula sign, a tab or a carriage return, possibly behind
// quote marks that an earlier guard put there.
const FORMULA_START = /^'*[=+\-@\t\r]/;

export function guardCell(text: string): string {
  return FORMULA_START.test(text) ? "'" + text : text;
}

export function unguardCell(text: string): string {
  return text.startsWith("'") && FORMULA_START.test(text) ? text.slice(1) : text;
}

const characters = (text: string) => Array.from(text).length;

// Form fields and CSV cells alike; throws the field's text.
export function splitAlternatives(text: string, label: "別名" | "よくある誤認識"): string[] {
  const pieces: string[] = [];
  for (const piece of text.split(/[\r\n,、，;；]+/)) {
    const trimmed = piece.trim();
    if (trimmed !== "" && !pieces.includes(trimmed)) pieces.push(trimmed);
  }
  if (pieces.some((piece) => characters(piece) > ALTERNATIVE_LENGTH)) throw new DictionaryCsvError(`${label}は1件${ALTERNATIVE_LENGTH}文字以内で入力してください。`);
  if (pieces.length > ALTERNATIVE_LIMIT) throw new DictionaryCsvError(`${label}は${ALTERNATIVE_LIMIT}件まで登録できます。`);
  return pieces;
}

// Records of a CSV text; records whose fields are all empty are left out.
export function readCsvRecords(text: string): string[][] {
  const source = text.startsWith("\uFEFF") ? text.slice(1) : text;
  const records: string[][] = [];
  let record: string[] = [];
  let field = "";
  let index = 0;
  const endRecord = () => {
    record.push(field);
    field = "";
    if (record.some((cell) => cell !== "")) records.push(record);
    record = [];
  };
  while (index < source.length) {
    const character = source[index] as string;
    if (character === '"' && field === "") {
      // Quoted field: up to the closing quote, doubled quotes standing for one.
      index += 1;
      let closed = false;
      while (index < source.length) {
        if (source[index] === '"') {
          if (source[index + 1] === '"') {
            field += '"';
            index += 2;
            continue;
          }
          closed = true;
          index += 1;
          break;
        }
        field += source[index];
        index += 1;
      }
      if (!closed) throw new DictionaryCsvError(CSV_TEXTS.unclosedQuote);
      continue;
    }
    if (character === ",") {
      record.push(field);
      field = "";
      index += 1;
    } else if (character === "\r" || character === "\n") {
      endRecord();
      index += character === "\r" && source[index + 1] === "\n" ? 2 : 1;
    } else {
      field += character;
      index += 1;
    }
  }
  if (field !== "" || record.length > 0) endRecord();
  return records;
}

const COLUMNS = {
  canonical: ["正式表記", "canonical"],
  reading: ["読み", "reading"],
  category: ["カテゴリ", "category"],
  priority: ["優先度", "priority"],
  approved: ["承認済み", "approved"],
  aliases: ["別名", "aliases"],
  misrecognitions: ["よくある誤認識", "misrecognitions"],
} as const;

// The whole file is checked before any term is saved: the first bad record throws its text with its line number.
export function parseDictionaryCsv(text: string): DictionaryTermValues[] {
  const records = readCsvRecords(text).map((record) => record.map(unguardCell));
  if (records.length < 2) throw new DictionaryCsvError(CSV_TEXTS.tooFew);
  if (records.length > TERM_LIMIT + 1) throw new DictionaryCsvError(CSV_TEXTS.tooMany);
  const header = (records[0] as string[]).map((cell) => cell.trim().toLowerCase());
  const column = (names: readonly string[]) => header.findIndex((cell) => names.some((name) => name.toLowerCase() === cell));
  const at = Object.fromEntries(Object.entries(COLUMNS).map(([key, names]) => [key, column(names)])) as Record<keyof typeof COLUMNS, number>;
  if (at.canonical < 0 || at.reading < 0) throw new DictionaryCsvError(CSV_TEXTS.columnsMissing);
  return records.slice(1).map((record, index) => {
    const line = index + 2;
    const cell = (position: number) => (position < 0 ? undefined : record[position]);
    const canonical = (cell(at.canonical) ?? "").trim();
    const reading = (cell(at.reading) ?? "").trim();
    if (canonical === "" || characters(canonical) > 256 || characters(reading) > 256) throw new DictionaryCsvError(`${line}行目の表記または読みが不正です。`);
    const category = (cell(at.category) ?? "").trim() || "domain_term";
    if (!(DICTIONARY_CATEGORIES as readonly string[]).includes(category)) throw new DictionaryCsvError(`${line}行目のカテゴリが不正です。`);
    const priorityCell = (cell(at.priority) ?? "").trim();
    const priority = priorityCell === "" ? 0.5 : Number(priorityCell);
    if (!Number.isFinite(priority) || priority < 0 || priority > 1) throw new DictionaryCsvError(`${line}行目の優先度は0から1で指定してください。`);
    const approvedCell = cell(at.approved);
    const approvedText = approvedCell === undefined ? "true" : approvedCell.trim().toLowerCase();
    if (!["true", "false", "1", "0", "はい", "いいえ"].includes(approvedText)) throw new DictionaryCsvError(`${line}行目の承認済みが不正です。`);
    const split = (position: number, label: "別名" | "よくある誤認識") => {
      try {
        return splitAlternatives(cell(position) ?? "", label);
      } catch (failure) {
        throw new DictionaryCsvError(`${line}行目の${(failure as Error).message}`);
      }
    };
    return {
      canonical,
      reading,
      aliases: split(at.aliases, "別名"),
      misrecognitions: split(at.misrecognitions, "よくある誤認識"),
      category: category as DictionaryCategory,
      approved: ["true", "1", "はい"].includes(approvedText),
      priority,
    };
  });
}

const quoted = (text: string) => '"' + guardCell(text).replace(/"/g, '""') + '"';

// A whole CSV file as the spreadsheets read it: a byte order mark, CR LF line ends, every cell quoted and guarded.
export function guardedCsvText(rows: ReadonlyArray<readonly string[]>): string {
  return "\uFEFF" + rows.map((row) => row.map(quoted).join(",")).join("\r\n");
}

export function exportDictionaryCsv(terms: readonly ExportedTerm[]): string {
  const header = ["正式表記", "読み", "カテゴリ", "優先度", "承認済み", "別名", "よくある誤認識", "更新日時"];
  const rows = terms.map((term) => [
    term.canonical,
    term.reading,
    term.category ?? "domain_term",
    String(term.priority ?? 0.5),
    term.approved ? "true" : "false",
    term.aliases.join("、"),
    term.misrecognitions.join("、"),
    term.updated_at ?? "",
  ]);
  return guardedCsvText([header, ...rows]);
}

export function dictionaryExportName(now: Date): string {
  return `vornai-dictionary-${now.toISOString().slice(0, 10)}.csv`;
}
