// The provider hosts, as placeholders the worker replaces once at its start with JSON literals of the service
// settings it read: a string, or null for a host the settings leave unset, which then matches nothing. The
// navigation policy reads the same settings, so the scripts and the policy never disagree about a host.
declare const __VORNAI_HOST_GOOGLE_MEET__: string | null;
declare const __VORNAI_HOST_GOOGLE_SIGN_IN__: string | null;
declare const __VORNAI_HOST_ZOOM__: string | null;
declare const __VORNAI_HOST_ZOOM_SIGN_IN__: string | null;
declare const __VORNAI_HOST_TEAMS_WORK__: string | null;
declare const __VORNAI_HOST_TEAMS_PERSONAL__: string | null;
declare const __VORNAI_HOST_MICROSOFT_WORK_SIGN_IN__: string | null;
declare const __VORNAI_HOST_MICROSOFT_PERSONAL_SIGN_IN__: string | null;

export interface Hosts {
  googleMeet: string | null;
  googleSignIn: string | null;
  zoom: string | null;
  zoomSignIn: string | null;
  teamsWork: string | null;
  teamsPersonal: string | null;
  microsoftWorkSignIn: string | null;
  microsoftPersonalSignIn: string | null;
}

export function hosts(): Hosts {
  return {
    googleMeet: __VORNAI_HOST_GOOGLE_MEET__,
    googleSignIn: __VORNAI_HOST_GOOGLE_SIGN_IN__,
    zoom: __VORNAI_HOST_ZOOM__,
    zoomSignIn: __VORNAI_HOST_ZOOM_SIGN_IN__,
    teamsWork: __VORNAI_HOST_TEAMS_WORK__,
    teamsPersonal: __VORNAI_HOST_TEAMS_PERSONAL__,
    microsoftWorkSignIn: __VORNAI_HOST_MICROSOFT_WORK_SIGN_IN__,
    microsoftPersonalSignIn: __VORNAI_HOST_MICROSOFT_PERSONAL_SIGN_IN__,
  };
}
