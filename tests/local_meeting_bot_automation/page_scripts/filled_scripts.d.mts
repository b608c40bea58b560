export declare const TEST_HOSTS: Record<string, string | null>;
export declare function filledScript(name: "probe" | "prejoin" | "join" | "leave"): string;
