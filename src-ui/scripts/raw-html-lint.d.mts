export function findRawHtml(text: string, fileName: string): string[];
