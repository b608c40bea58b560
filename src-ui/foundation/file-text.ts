// A chosen file's text through FileReader rather than Blob.text, which older web views lack. A read that fails
// without saying why rejects with `failure` as its message.
export function readFileText(file: Blob, failure = "file_read_failed"): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error ?? new Error(failure));
    reader.readAsText(file, "utf-8");
  });
}
