export { Icon, ICON_NAMES, ProductMark, WordMark } from "./icon";
export type { IconName } from "./icon";
export { EmptyState, MessageBanner, PageHeader } from "./message-banner";
export { MetaList, Toolbar } from "./layout";
export { trapDialogFocus, useDialogFocusTrap } from "./dialog-focus";
export type { DialogFocusOptions } from "./dialog-focus";
export { cleanTagIds, PROJECT_TAG_DESCRIPTION, PROJECT_TAG_LABEL, ProjectTagPicker } from "./project-tag-picker";
export type { TaggableProject } from "./project-tag-picker";
