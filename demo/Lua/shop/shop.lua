-- The demo's shop button: one purchase walked end to end. A click asks the order server for an order
-- number (SDKClient:GenerateOrder), the reply "GENERATE_ORDER|product,number" starts the channel's payment
-- (SDKClient:Recharge), and the payment's result comes back as PURCHASE_SUCCEED, _FAILED or _CANCEL. The
-- button's caption shows where the purchase is; DEMO.shop keeps it for the player and for tests.
local sdkmanager = require "shop.sdkmanager"
local widgets = require "menu.widgets"
local cjson = require "cjson"

local shop = {}

local PRODUCT = { id = "gems_60", name = "60 gems", desc = "A pouch of 60 gems", price = 6 }
-- A purchase whose order never comes back (the order server is down) frees the button after this long.
local ORDER_TIMEOUT = 10

local function OrderUrl()
    local configured = GameConfig and GameConfig.Get("URL_ORDER_SERVER") or ""
    if configured ~= "" then return configured end
    -- The demo's servers share one address: the order endpoint sits beside the configuration folder.
    local base = string.match(AppConst.ConfigURI or "", "^(https?://[^/]+)")
    return base and (base .. "/order") or nil
end

local function Show(state, caption)
    local s = DEMO.shop
    s.state = state
    if s.caption then s.caption.text = caption end
    Util.Log("Shop: " .. state .. (s.order and (" " .. s.order) or ""))
end

local function Pay(payload)
    local s = DEMO.shop
    if s.state ~= "ordering" then return end
    -- Only the first comma separates: the order number is the server's reply as it came.
    local product, order = string.match(payload, "^([^,]*),(.*)$")
    if not order or order == "" then
        Show("failed", "No order")
        return
    end
    s.order = order
    Show("paying", "Paying...")
    s.sdk:Recharge(cjson.encode({
        product_id = product, product_name = PRODUCT.name, product_desc = PRODUCT.desc,
        product_price = PRODUCT.price, order_id = order, extras_params = "demo:" .. order,
        balance = "100", role_id = "1001", role_level = "12", role_name = "Demo Hero",
        server_id = "1", server_name = "Demo Server", role_vip = "0", create_time = "1700000000",
    }))
end

local function Finish(state, caption)
    return function(payload)
        if DEMO.shop.state ~= "paying" then return end
        DEMO.shop.extra = payload
        Show(state, caption)
    end
end

function shop.Buy()
    local s = DEMO.shop
    if s.state == "ordering" or s.state == "paying" then return end
    local url = OrderUrl()
    if not url then
        Show("failed", "No shop")
        return
    end
    s.order, s.extra, s.waited = nil, nil, 0
    s.sdk = s.sdk or SDKClient.GetInstance()
    Show("ordering", "Ordering...")
    s.sdk:GenerateOrder(url, table.concat({ "demo-user", "1", "1001", "desktop", "desktop", PRODUCT.id }, ","))
end

function shop.Build(parent, pos)
    DEMO.shop = { state = "idle" }
    sdkmanager.on("GENERATE_ORDER", Pay)
    sdkmanager.on("PURCHASE_SUCCEED", Finish("paid", "Paid!"))
    sdkmanager.on("PURCHASE_FAILED", Finish("declined", "Declined"))
    sdkmanager.on("PURCHASE_CANCEL", Finish("cancelled", "Cancelled"))
    local button = widgets.Button(parent, "ShopButton", "Buy 60 gems", Vector2(240, 80), pos,
        function() shop.Buy() end)
    local caption = button.transform:Find("Caption")
    DEMO.shop.caption = caption and caption:GetComponent("Text")
    if DEMO.shop.caption then DEMO.shop.caption.fontSize = 30 end
    DEMO.shop.button = button
    return button
end

function shop.Update(dt)
    local s = DEMO.shop
    if s and s.state == "ordering" then
        s.waited = s.waited + dt
        if s.waited > ORDER_TIMEOUT then Show("failed", "No reply") end
    end
end

return shop
