/* Constants for resource scripts (.rc) and for the C++ code that reads them.
 *
 * Included by windres (through cpp, RC_INVOKED defined) and by C++: plain
 * #define lines only.  Values are those of the standard binary formats the
 * resource compiler writes (window and control styles, dialog styles, menu
 * flags, message box flags and results).  Numbers carry no suffix so that
 * both the resource compiler and C++ read them as 32-bit values.
 */
#ifndef HUBRIX_PLAT_RC_H
#define HUBRIX_PLAT_RC_H

/* ---- Window styles ------------------------------------------------------ */
#define WS_OVERLAPPED       0x00000000
/* Does not fit a signed 32-bit int, so C++ gives this unsuffixed literal an unsigned type. A style
   mask that includes it becomes unsigned as well; keep style words in unsigned 32-bit variables. */
#define WS_POPUP            0x80000000
#define WS_CHILD            0x40000000
#define WS_MINIMIZE         0x20000000
#define WS_VISIBLE          0x10000000
#define WS_DISABLED         0x08000000
#define WS_CLIPSIBLINGS     0x04000000
#define WS_CLIPCHILDREN     0x02000000
#define WS_MAXIMIZE         0x01000000
/* Two bits, equal to WS_BORDER | WS_DLGFRAME. A plain nonzero test is also true for a window with
   only a border, so test for a caption with (style & WS_CAPTION) == WS_CAPTION. */
#define WS_CAPTION          0x00C00000
#define WS_BORDER           0x00800000
#define WS_DLGFRAME         0x00400000
#define WS_VSCROLL          0x00200000
#define WS_HSCROLL          0x00100000
#define WS_SYSMENU          0x00080000
#define WS_THICKFRAME       0x00040000
/* This bit and the next one are shared: 0x00020000 is also WS_MINIMIZEBOX and 0x00010000 is also
   WS_MAXIMIZEBOX. On a control in a dialog they mean group start and tab stop, on a framed window
   the caption buttons, so code must know the kind of window before reading them. */
#define WS_GROUP            0x00020000
#define WS_TABSTOP          0x00010000
#define WS_MINIMIZEBOX      0x00020000
#define WS_MAXIMIZEBOX      0x00010000
#define WS_TILED            WS_OVERLAPPED
#define WS_ICONIC           WS_MINIMIZE
#define WS_SIZEBOX          WS_THICKFRAME
#define WS_CHILDWINDOW      WS_CHILD
/* Comes to 0x00CF0000. WS_OVERLAPPED adds no bit, so an overlapped window is recognised by the
   absence of WS_POPUP and WS_CHILD. */
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_TILEDWINDOW      WS_OVERLAPPEDWINDOW
/* Comes to 0x80880000, which has the border but not the whole caption. Add WS_CAPTION (giving
   0x80C80000) for the system menu to have a title bar to appear in. */
#define WS_POPUPWINDOW      (WS_POPUP | WS_BORDER | WS_SYSMENU)

/* Extended window styles */
#define WS_EX_DLGMODALFRAME  0x00000001
#define WS_EX_NOPARENTNOTIFY 0x00000004
#define WS_EX_TOPMOST        0x00000008
#define WS_EX_ACCEPTFILES    0x00000010
#define WS_EX_TRANSPARENT    0x00000020
#define WS_EX_MDICHILD       0x00000040
#define WS_EX_TOOLWINDOW     0x00000080
#define WS_EX_WINDOWEDGE     0x00000100
#define WS_EX_CLIENTEDGE     0x00000200
#define WS_EX_CONTEXTHELP    0x00000400
/* Zero, like WS_EX_LTRREADING and WS_EX_RIGHTSCROLLBAR: these name the defaults. Masking with them
   gives 0; test for the opposite bit instead. */
#define WS_EX_LEFT           0x00000000
#define WS_EX_RIGHT          0x00001000
#define WS_EX_LTRREADING     0x00000000
#define WS_EX_RTLREADING     0x00002000
#define WS_EX_RIGHTSCROLLBAR 0x00000000
#define WS_EX_LEFTSCROLLBAR  0x00004000
/* Extended styles live in a word of their own and reuse the bit values of ordinary styles. This
   one equals WS_TABSTOP, so mixing the two words changes the meaning without any error. */
#define WS_EX_CONTROLPARENT  0x00010000
#define WS_EX_STATICEDGE     0x00020000
#define WS_EX_APPWINDOW      0x00040000
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)
#define WS_EX_PALETTEWINDOW  (WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST)

/* ---- Dialog styles ------------------------------------------------------ */
#define DS_ABSALIGN      0x0001
#define DS_SYSMODAL      0x0002
#define DS_3DLOOK        0x0004
#define DS_FIXEDSYS      0x0008
#define DS_NOFAILCREATE  0x0010
#define DS_LOCALEDIT     0x0020
/* Also changes the layout of the dialog template: font fields follow the title only when this bit
   is set. A reader that ignores it loses its place before the first control. */
#define DS_SETFONT       0x0040
#define DS_MODALFRAME    0x0080
#define DS_NOIDLEMSG     0x0100
#define DS_SETFOREGROUND 0x0200
#define DS_CONTROL       0x0400
#define DS_CENTER        0x0800
#define DS_CENTERMOUSE   0x1000
#define DS_CONTEXTHELP   0x2000
/* Comes to 0x0048. Both bits must be present; DS_SETFONT alone is an ordinary template font. */
#define DS_SHELLFONT     (DS_SETFONT | DS_FIXEDSYS)

/* ---- Predefined control classes (ordinals in dialog templates) --------- */
#define CLASS_BUTTON    0x0080
/* In a template's class field the word 0xFFFF announces that the next word is one of these
   ordinals; otherwise the field is a NUL-ended UTF-16 class name. */
#define CLASS_EDIT      0x0081
#define CLASS_STATIC    0x0082
#define CLASS_LISTBOX   0x0083
#define CLASS_SCROLLBAR 0x0084
#define CLASS_COMBOBOX  0x0085

/* Class names of the common controls */
#define WC_LISTVIEW     "SysListView32"
#define PROGRESS_CLASS  "msctls_progress32"
#define WC_TREEVIEW     "SysTreeView32"
#define WC_TABCONTROL   "SysTabControl32"
#define UPDOWN_CLASS    "msctls_updown32"
#define TRACKBAR_CLASS  "msctls_trackbar32"

/* ---- Static control styles --------------------------------------------- */
#define SS_LEFT           0x0000
#define SS_CENTER         0x0001
#define SS_RIGHT          0x0002
#define SS_ICON           0x0003
#define SS_BLACKRECT      0x0004
#define SS_GRAYRECT       0x0005
#define SS_WHITERECT      0x0006
#define SS_BLACKFRAME     0x0007
#define SS_GRAYFRAME      0x0008
#define SS_WHITEFRAME     0x0009
#define SS_USERITEM       0x000A
#define SS_SIMPLE         0x000B
#define SS_LEFTNOWORDWRAP 0x000C
#define SS_OWNERDRAW      0x000D
#define SS_BITMAP         0x000E
#define SS_ENHMETAFILE    0x000F
#define SS_ETCHEDHORZ     0x0010
#define SS_ETCHEDVERT     0x0011
#define SS_ETCHEDFRAME    0x0012
/* The low five bits are a number, not flags: SS_CENTER | SS_RIGHT is 3, which is SS_ICON. Mask
   first, then compare: 0x0201 & 0x001F is 1, a centred text that also has SS_CENTERIMAGE. */
#define SS_TYPEMASK       0x001F
#define SS_NOPREFIX       0x0080
#define SS_NOTIFY         0x0100
#define SS_CENTERIMAGE    0x0200
#define SS_RIGHTJUST      0x0400
#define SS_REALSIZEIMAGE  0x0800
#define SS_SUNKEN         0x1000
#define SS_ENDELLIPSIS    0x4000
#define SS_PATHELLIPSIS   0x8000
#define SS_WORDELLIPSIS   0xC000
/* The ellipsis kinds form a two-bit number. SS_WORDELLIPSIS contains the bits of both other kinds,
   so compare the masked value instead of testing a single bit. */
#define SS_ELLIPSISMASK   0xC000

/* ---- Button styles ------------------------------------------------------ */
#define BS_PUSHBUTTON      0x0000
#define BS_DEFPUSHBUTTON   0x0001
#define BS_CHECKBOX        0x0002
#define BS_AUTOCHECKBOX    0x0003
#define BS_RADIOBUTTON     0x0004
#define BS_3STATE          0x0005
#define BS_AUTO3STATE      0x0006
#define BS_GROUPBOX        0x0007
#define BS_USERBUTTON      0x0008
#define BS_AUTORADIOBUTTON 0x0009
#define BS_PUSHBOX         0x000A
#define BS_OWNERDRAW       0x000B
/* Button kinds are numbers in the low four bits. For example 0x1003 & 0x000F is 3, an automatic
   check box, with BS_PUSHLIKE left over as a flag. */
#define BS_TYPEMASK        0x000F
#define BS_LEFTTEXT        0x0020
#define BS_RIGHTBUTTON     BS_LEFTTEXT
#define BS_TEXT            0x0000
#define BS_ICON            0x0040
#define BS_BITMAP          0x0080
#define BS_LEFT            0x0100
#define BS_RIGHT           0x0200
/* Both horizontal bits together, as BS_VCENTER is both vertical ones. With neither bit set the
   button kind decides: push buttons centre their text, check boxes and radio buttons put it at the
   left. */
#define BS_CENTER          0x0300
#define BS_TOP             0x0400
#define BS_BOTTOM          0x0800
#define BS_VCENTER         0x0C00
#define BS_PUSHLIKE        0x1000
#define BS_MULTILINE       0x2000
#define BS_NOTIFY          0x4000
#define BS_FLAT            0x8000

/* ---- Edit control styles ----------------------------------------------- */
#define ES_LEFT        0x0000
#define ES_CENTER      0x0001
#define ES_RIGHT       0x0002
#define ES_MULTILINE   0x0004
#define ES_UPPERCASE   0x0008
#define ES_LOWERCASE   0x0010
#define ES_PASSWORD    0x0020
#define ES_AUTOVSCROLL 0x0040
#define ES_AUTOHSCROLL 0x0080
#define ES_NOHIDESEL   0x0100
#define ES_OEMCONVERT  0x0400
#define ES_READONLY    0x0800
#define ES_WANTRETURN  0x1000
/* Restricts typing only: the standard control still accepts pasted text that is not digits, so
   code that reads the field must check it. */
#define ES_NUMBER      0x2000

/* ---- Combo box styles --------------------------------------------------- */
#define CBS_SIMPLE            0x0001
#define CBS_DROPDOWN          0x0002
/* Equals CBS_SIMPLE | CBS_DROPDOWN, so the kind is the value of the low two bits; a test for
   CBS_DROPDOWN alone is true for this kind too. */
#define CBS_DROPDOWNLIST      0x0003
#define CBS_OWNERDRAWFIXED    0x0010
#define CBS_OWNERDRAWVARIABLE 0x0020
#define CBS_AUTOHSCROLL       0x0040
#define CBS_OEMCONVERT        0x0080
#define CBS_SORT              0x0100
#define CBS_HASSTRINGS        0x0200
#define CBS_NOINTEGRALHEIGHT  0x0400
#define CBS_DISABLENOSCROLL   0x0800
#define CBS_UPPERCASE         0x2000
#define CBS_LOWERCASE         0x4000

/* ---- List box styles ---------------------------------------------------- */
#define LBS_NOTIFY            0x0001
/* List box and combo box styles of similar name have different values: CBS_SORT is 0x0100, which
   on a list box means LBS_NOINTEGRALHEIGHT. */
#define LBS_SORT              0x0002
#define LBS_NOREDRAW          0x0004
#define LBS_MULTIPLESEL       0x0008
#define LBS_OWNERDRAWFIXED    0x0010
#define LBS_OWNERDRAWVARIABLE 0x0020
/* Matters for owner-drawn lists: without it an item holds only the caller's value and no text to
   read back or sort by. */
#define LBS_HASSTRINGS        0x0040
#define LBS_USETABSTOPS       0x0080
#define LBS_NOINTEGRALHEIGHT  0x0100
#define LBS_MULTICOLUMN       0x0200
#define LBS_WANTKEYBOARDINPUT 0x0400
#define LBS_EXTENDEDSEL       0x0800
#define LBS_DISABLENOSCROLL   0x1000
#define LBS_NODATA            0x2000
#define LBS_NOSEL             0x4000
/* Comes to 0x00A00003, with window style bits in the upper half and list box bits in the lower. */
#define LBS_STANDARD          (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)

/* ---- Scroll bar styles -------------------------------------------------- */
#define SBS_HORZ 0x0000
#define SBS_VERT 0x0001

/* ---- List view styles --------------------------------------------------- */
#define LVS_ICON            0x0000
#define LVS_REPORT          0x0001
#define LVS_SMALLICON       0x0002
#define LVS_LIST            0x0003
/* The view is a number in the low two bits. LVS_LIST contains the LVS_REPORT bit, so only (style &
   LVS_TYPEMASK) == LVS_REPORT identifies a report view. */
#define LVS_TYPEMASK        0x0003
#define LVS_SINGLESEL       0x0004
#define LVS_SHOWSELALWAYS   0x0008
#define LVS_SORTASCENDING   0x0010
#define LVS_SORTDESCENDING  0x0020
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP     0x0080
#define LVS_AUTOARRANGE     0x0100
#define LVS_EDITLABELS      0x0200
#define LVS_OWNERDRAWFIXED  0x0400
#define LVS_ALIGNTOP        0x0000
#define LVS_ALIGNLEFT       0x0800
#define LVS_OWNERDATA       0x1000
#define LVS_NOSCROLL        0x2000
#define LVS_NOCOLUMNHEADER  0x4000
#define LVS_NOSORTHEADER    0x8000

/* ---- Progress bar styles ------------------------------------------------ */
#define PBS_SMOOTH   0x0001
#define PBS_VERTICAL 0x0004

/* ---- Message boxes ------------------------------------------------------ */
#define MB_OK                0x00000000
#define MB_OKCANCEL          0x00000001
#define MB_ABORTRETRYIGNORE  0x00000002
#define MB_YESNOCANCEL       0x00000003
#define MB_YESNO             0x00000004
#define MB_RETRYCANCEL       0x00000005
#define MB_ICONHAND          0x00000010
#define MB_ICONQUESTION      0x00000020
#define MB_ICONEXCLAMATION   0x00000030
#define MB_ICONASTERISK      0x00000040
#define MB_ICONERROR         MB_ICONHAND
#define MB_ICONSTOP          MB_ICONHAND
#define MB_ICONWARNING       MB_ICONEXCLAMATION
#define MB_ICONINFORMATION   MB_ICONASTERISK
#define MB_DEFBUTTON1        0x00000000
#define MB_DEFBUTTON2        0x00000100
#define MB_DEFBUTTON3        0x00000200
#define MB_DEFBUTTON4        0x00000300
#define MB_APPLMODAL         0x00000000
#define MB_SYSTEMMODAL       0x00001000
#define MB_TASKMODAL         0x00002000
#define MB_HELP              0x00004000
#define MB_NOFOCUS           0x00008000
#define MB_SETFOREGROUND     0x00010000
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000
#define MB_TOPMOST           0x00040000
#define MB_RIGHT             0x00080000
#define MB_RTLREADING        0x00100000
/* A message box word packs several numbers, each taken out with its own mask. MB_YESNO |
   MB_ICONWARNING | MB_DEFBUTTON2 is 0x0134: the type is 4, the icon 0x30 and the default button
   0x100. MB_ICONEXCLAMATION holds the bits of both MB_ICONHAND and MB_ICONQUESTION, so a
   single-bit test picks the wrong icon. */
#define MB_TYPEMASK          0x0000000F
#define MB_ICONMASK          0x000000F0
#define MB_DEFMASK           0x00000F00
#define MB_MODEMASK          0x00003000
#define MB_MISCMASK          0x0000C000

/* Dialog and message box results (button ids) */
#define IDOK     1
#define IDCANCEL 2
#define IDABORT  3
#define IDRETRY  4
#define IDIGNORE 5
#define IDYES    6
#define IDNO     7
/* The id of controls nobody addresses */
#define IDC_STATIC (-1)

/* ---- Menu flags (MENU templates) --------------------------------------- */
#define MF_INSERT        0x0000
/* The operation flags share values with item flags: this one is also MF_HILITE and MF_END,
   MF_APPEND is MF_OWNERDRAW, MF_DELETE is MF_USECHECKBITMAPS and MF_REMOVE is MF_DEFAULT. Only the
   place where the word is used tells them apart. */
#define MF_CHANGE        0x0080
#define MF_APPEND        0x0100
#define MF_DELETE        0x0200
#define MF_REMOVE        0x1000
#define MF_BYCOMMAND     0x0000
#define MF_BYPOSITION    0x0400
#define MF_SEPARATOR     0x0800
#define MF_ENABLED       0x0000
#define MF_GRAYED        0x0001
#define MF_DISABLED      0x0002
#define MF_UNCHECKED     0x0000
#define MF_CHECKED       0x0008
#define MF_USECHECKBITMAPS 0x0200
#define MF_STRING        0x0000
#define MF_BITMAP        0x0004
#define MF_OWNERDRAW     0x0100
/* In a MENU template a popup item carries no command id, and its own items follow its text
   directly. Flags of 0x0090 (MF_POPUP | MF_END) mark the last popup of its level; the nested items
   still follow and end with an MF_END of their own. */
#define MF_POPUP         0x0010
#define MF_MENUBARBREAK  0x0020
#define MF_MENUBREAK     0x0040
#define MF_UNHILITE      0x0000
#define MF_HILITE        0x0080
#define MF_DEFAULT       0x1000
#define MF_SYSMENU       0x2000
#define MF_HELP          0x4000
#define MF_RIGHTJUSTIFY  0x4000
#define MF_MOUSESELECT   0x8000
/* Marks the last item of a menu level in a template */
#define MF_END           0x0080

/* ---- Version resources -------------------------------------------------- */
#define VS_VERSION_INFO       1
#define VS_FF_DEBUG           0x00000001
#define VS_FF_PRERELEASE      0x00000002
#define VS_FF_PATCHED         0x00000004
#define VS_FF_PRIVATEBUILD    0x00000008
#define VS_FF_INFOINFERRED    0x00000010
#define VS_FF_SPECIALBUILD    0x00000020
/* The union of the six VS_FF_ bits above; extend it when a flag is added. */
#define VS_FFI_FILEFLAGSMASK  0x0000003F
#define VS_FFI_SIGNATURE      0xFEEF04BD
#define VOS_UNKNOWN           0x00000000
#define VOS__WINDOWS32        0x00000004
#define VOS_NT                0x00040000
/* VOS_NT | VOS__WINDOWS32: the high word names the operating system, the low word the windowing
   system. */
#define VOS_NT_WINDOWS32      0x00040004
#define VFT_UNKNOWN           0x00000000
#define VFT_APP               0x00000001
#define VFT_DLL               0x00000002
#define VFT2_UNKNOWN          0x00000000

/* ---- Languages (LANGUAGE statements) ----------------------------------- */
#define LANG_NEUTRAL       0x00
#define LANG_GERMAN        0x07
#define LANG_ENGLISH       0x09
#define LANG_SPANISH       0x0A
#define LANG_FRENCH        0x0C
#define LANG_ITALIAN       0x10
#define LANG_JAPANESE      0x11
#define LANG_PORTUGUESE    0x16
#define SUBLANG_NEUTRAL    0x00
#define SUBLANG_DEFAULT    0x01
/* A sublanguage has meaning only together with its primary language, which is why this can equal
   SUBLANG_DEFAULT. */
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02
/* The primary language takes the low 10 bits and the sublanguage the 6 above. US English is (1 <<
   10) | 0x09 = 0x0409, default German 0x0407. The masks cut an oversized argument so that it
   cannot spill into the other field. */
#define MAKELANGID(p, s)   ((((s) & 0x3F) << 10) | ((p) & 0x3FF))

#endif /* HUBRIX_PLAT_RC_H */
