export const FEATURES: string[];
export function findImportProblems(root: string): string[];
