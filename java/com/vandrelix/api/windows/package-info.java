/**
 * Java values of Windows data that the natives of velonar.dll make and take: {@link
 * com.vandrelix.api.windows.WinRegistry.ExpandString} for a {@code REG_EXPAND_SZ} registry
 * value.
 */
package com.vandrelix.api.windows;
